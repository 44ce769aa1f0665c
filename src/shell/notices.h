#pragma once

#include <functional>
#include <string>

#include "shell/app.h"

namespace qm::shell {

// Runs at most once, when the person clicks the notice; it must post window work to the UI
// thread rather than touch windows itself.
using ClickAction = std::function<void(App&)>;

// Shows one desktop notice and returns at once; nothing reaches the caller. Any thread.
void show_notification(App& app, const std::string& title, const std::string& body,
                       ClickAction on_click = {});

}  // namespace qm::shell
