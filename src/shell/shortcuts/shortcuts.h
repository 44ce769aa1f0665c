#pragma once

#include <string_view>

#include "platform/global_shortcuts.h"
#include "shell/settings/shell_app.h"
#include "shell/settings/shell_settings.h"
#include "util/result.h"

namespace qm::shell {

// The two global shortcuts and the settings they are kept in.

enum class ShortcutChoice { quick_compose, quick_expense };

inline constexpr char kQuickComposeAccelerator[] = "CommandOrControl+Alt+N";
inline constexpr char kQuickExpenseAccelerator[] = "CommandOrControl+Shift+E";

// Whether `accelerator` names `shortcut`; a text that does not parse never matches.
bool shortcut_matches(std::string_view accelerator, const platform::KeyCombo& shortcut);

// Registers (enable) or unregisters the shortcut. Fails with the parser's or the facility's
// error text. UI thread.
util::Status set_shortcut(ShellApp& app, std::string_view accelerator, bool enable);

// The tray's "shortcut" and "expense_shortcut" items: turns the shortcut on when it is not in
// effect (off, or on but not registered because registration failed at start-up), otherwise
// off; stores and writes the outcome, sets the check mark to it, and shows "Shortcut
// unavailable" when the facility refused. UI thread.
void toggle_shortcut(ShellApp& app, ShortcutChoice which);

// Start-up: registers the shortcuts the settings want; a refusal only unchecks the tray item
// (the setting stays, so the next start tries again). After build_tray, UI thread.
void register_shortcuts_at_start(ShellApp& app, const Settings& settings);

// The facility's handler: a press of Ctrl+Shift+E toggles the quick window, a press of
// Ctrl+Alt+N opens a new note in the main window; releases and other keys do nothing.
void on_global_shortcut(ShellApp& app, const platform::KeyCombo& shortcut,
                        platform::ShortcutState state);
// Makes on_global_shortcut the facility's handler. Setup calls it once.
void install_global_shortcut_handler(ShellApp& app);

// Documents store their prefer-tabs choice here; written at once. Any thread.
void set_doc_tabs(ShellApp& app, bool doc_tabs);

}  // namespace qm::shell
