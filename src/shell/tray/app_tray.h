#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/tray.h"
#include "shell/settings/shell_app.h"
#include "shell/settings/shell_settings.h"
#include "util/result.h"

namespace qm::shell {

// The tray icon and its menu. The tray lives in Shared::tray under "tray lock"; its item ids
// are the handles of the items that change later ("autostart", "shortcut", "expense_shortcut",
// "install_update", "docs_sync").

inline constexpr char kTrayIconId[] = "main";
inline constexpr char kTrayTooltip[] = "Quillmark";

// The menu, top to bottom, for the start-at-login state and the settings read at start-up.
platform::Menu tray_menu_items(bool autostart_enabled, const Settings& settings);

// Builds the icon with its menu and stores it in Shared, replacing an earlier one. Menu events
// go to on_menu_event, icon events to on_tray_icon_event. Fails with the error of the tray
// facility, or that the program carries no icon; setup fails with it. UI thread.
util::Status build_tray(ShellApp& app, const Settings& settings);

// A completed left click toggles the main window; every other icon event is ignored.
void on_tray_icon_event(ShellApp& app, const platform::TrayIconEvent& event);

// The setters do nothing before build_tray; any thread. (The shortcuts and the updater tick
// their own items.)
void set_autostart_checked(ShellApp& app, bool checked);
void set_docs_sync_text(ShellApp& app, const std::string& text);

// The "autostart" item: flips start at login, shows the state read back, and a notice when the
// change failed. UI thread.
void toggle_autostart(ShellApp& app);

}  // namespace qm::shell
