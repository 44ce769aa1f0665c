#pragma once

#include <string>

#include "shell/app.h"

namespace qm::shell {

// The shell's own windows: "main", "quick" and the viewer windows. UI thread only.

// Un-minimises, shows and focuses "main"; nothing when it does not exist.
void show_main_window(App& app);
// Hides "main" when it is visible and focused, otherwise shows it.
void toggle_main_window(App& app);
// Creates and focuses "quick", or hides it, or shows and focuses it.
void toggle_quick_window(App& app);
// Opens the URL in a new viewer window.
void open_viewer_window(App& app, const std::string& url);
// Shows "main" and brings it to the service origin + route (an app route such as "/next/mail").
void navigate_main(App& app, const std::string& route);

}  // namespace qm::shell
