#pragma once

#include <optional>
#include <string>

#include "shell/app.h"

// Start-up steps whose code lives with other parts of the shell (the window list, the tray and
// its menu, the global shortcuts, the updater). Each is called once by setup, on the UI thread.
namespace qm::shell::hooks {

// Hands the menus, tray and window list their links and installs the shortcut handler; right
// after the settings are loaded.
void install_links(App& app);
// Starts the window-list thread; false when it cannot be spawned.
bool start_window_list_thread(App& app);
// Registers the app-wide menu handler.
void register_menu_handler(App& app);
// Builds the tray icon and its menu into Shared; the error when an item or the icon fails.
std::optional<std::string> build_tray(App& app);
// Registers the shortcuts the settings ask for; a failure unchecks its tray item.
void register_startup_shortcuts(App& app);
// Spawns the update task on the worker pool.
void spawn_update_loop(App& app);

}  // namespace qm::shell::hooks
