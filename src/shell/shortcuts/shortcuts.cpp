/*
 * Keeps each global shortcut's registration, its stored setting and its tray check mark in step. A
 * tray click goes through toggle_shortcut, which asks the facility first, then stores the outcome,
 * then updates the item; start-up goes through register_shortcuts_at_start, which leaves the
 * settings alone. Key presses come back through the installed handler to on_global_shortcut. The
 * settings lock and the tray lock are taken one after the other, never together.
 */
#include "shell/shortcuts/shortcuts.h"

#include <mutex>

#include "platform/tray.h"
#include "services/notices/notices.h"
#include "shell/settings/shared.h"
#include "shell/windows/app_windows.h"
#include "shell/windows/notice_clicks.h"

namespace qm::shell {
namespace {

// What differs between the two shortcuts; the member pointer lets toggling and start-up share one
// path for both.
struct ChoiceInfo {
  const char* accelerator;
  const char* tray_item;
  bool Settings::*field;
};

// Whatever is not quick_compose is treated as quick_expense, so a third choice needs its own
// branch here.
ChoiceInfo info(ShortcutChoice which) {
  if (which == ShortcutChoice::quick_compose) {
    return {kQuickComposeAccelerator, "shortcut", &Settings::quick_compose_shortcut};
  }
  return {kQuickExpenseAccelerator, "expense_shortcut", &Settings::quick_expense_shortcut};
}

void set_tray_checked(ShellApp& app, const char* item, bool checked) {
  std::lock_guard lock(app.shared.tray_lock);
  if (app.shared.tray) app.shared.tray->set_item_checked(item, checked);
}

// Under "settings lock": changes one field and writes the file before the lock goes.
void store_setting(ShellApp& app, bool Settings::*field, bool value) {
  std::lock_guard lock(app.shared.settings_lock);
  app.shared.settings.*field = value;
  save_app_settings(app.shared.settings_path, app.shared.settings);
}

util::Result<platform::KeyCombo> parse(std::string_view accelerator) {
  return platform::parse_key_combo(accelerator, platform::RepeatedModifiers::refused);
}

bool registered(ShellApp& app, std::string_view accelerator) {
  auto shortcut = parse(accelerator);
  return shortcut && app.platform.shortcuts.is_registered(*shortcut);
}

}  // namespace

bool shortcut_matches(std::string_view accelerator, const platform::KeyCombo& shortcut) {
  auto wanted = parse(accelerator);
  return wanted && *wanted == shortcut;
}

util::Status set_shortcut(ShellApp& app, std::string_view accelerator, bool enable) {
  auto parsed = parse(accelerator);
  if (!parsed) return util::fail(parsed.error());
  const platform::KeyCombo& shortcut = *parsed;
  platform::GlobalShortcuts& facility = app.platform.shortcuts;
  // Asking first makes the call repeatable: enabling a held shortcut or disabling a free one
  // succeeds without touching the facility.
  bool held = facility.is_registered(shortcut);
  if (enable) return held ? util::Status() : facility.register_shortcut(shortcut);
  return held ? facility.unregister_shortcut(shortcut) : util::Status();
}

void toggle_shortcut(ShellApp& app, ShortcutChoice which) {
  const ChoiceInfo choice = info(which);
  bool wanted_before;
  {
    // The lock must go at the end of this block: store_setting below takes the same mutex, which
    // is not recursive, and would deadlock.
    std::lock_guard lock(app.shared.settings_lock);
    wanted_before = app.shared.settings.*choice.field;
  }
  // A shortcut whose registration failed at start-up is wanted but not in effect, and its item
  // shows it unchecked: a click on that item asks for it again rather than turning it off.
  const bool in_effect = wanted_before && registered(app, choice.accelerator);
  // With the setting on but registration failed at start-up, `in_effect` is false, so this is true
  // and the shortcut is requested again.
  const bool wanted = !in_effect;
  auto changed = set_shortcut(app, choice.accelerator, wanted);
  // A refusal is stored as off, so the next start does not ask again, unlike a refusal at
  // start-up, which keeps the setting.
  const bool stored = changed ? wanted : false;
  store_setting(app, choice.field, stored);
  set_tray_checked(app, choice.tray_item, stored);
  if (!changed) {
    app.notices.show(
        app, "Shortcut unavailable",
        std::string(choice.accelerator) + " is in use by another app (" + changed.error() + ").",
        notice_click_show_main());
  }
}

void register_shortcuts_at_start(ShellApp& app, const Settings& settings) {
  for (ShortcutChoice which : {ShortcutChoice::quick_compose, ShortcutChoice::quick_expense}) {
    const ChoiceInfo choice = info(which);
    if (!(settings.*choice.field)) continue;
    if (!set_shortcut(app, choice.accelerator, true))
      set_tray_checked(app, choice.tray_item, false);
  }
}

void on_global_shortcut(ShellApp& app, const platform::KeyCombo& shortcut,
                        platform::ShortcutState state) {
  // Without this test the release of the keys would toggle the quick window a second time.
  if (state != platform::ShortcutState::pressed) return;
  if (shortcut_matches(kQuickExpenseAccelerator, shortcut)) {
    toggle_quick_window(app);
  } else if (shortcut_matches(kQuickComposeAccelerator, shortcut)) {
    navigate_main(app, "/next/notes?new=1");
  }
}

void install_global_shortcut_handler(ShellApp& app) {
  // The handler keeps a reference to the app, which must outlive it.
  app.platform.shortcuts.set_handler(
      [&app](const platform::KeyCombo& shortcut, platform::ShortcutState state) {
        on_global_shortcut(app, shortcut, state);
      });
}

// Takes the settings lock itself, so the caller must not hold it.
void set_doc_tabs(ShellApp& app, bool doc_tabs) {
  store_setting(app, &Settings::doc_tabs, doc_tabs);
}

}  // namespace qm::shell
