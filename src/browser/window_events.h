#pragma once

#include <string>

#include "core/app.h"
#include "platform/window.h"

namespace qm::browser {

class BrowserRuntime;

// The browser's handler of every window event: layout when the content area of one of its own
// windows changes, and the destroyed and focus events, which it passes over for labels it does
// not know. UI thread.
void route_window_event(core::App& app, BrowserRuntime& browser, const std::string& label,
                        platform::WindowEvent& event);

}  // namespace qm::browser
