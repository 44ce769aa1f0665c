/*
 * Builds the tray icon with its menu and later changes single items of it. build_tray creates the
 * tray through the platform facility and stores it in Shared under the tray lock; the setters take
 * the same lock and have nothing to change until then. Clicks come back through two callbacks, one
 * for menu ids and one for icon events. An item's id string is its only handle, so the ids in the
 * menu table must match those used by the setters and by the menu handler.
 */
#include "shell/tray/app_tray.h"

#include <mutex>

#include "config/app_context.h"
#include "platform/autostart.h"
#include "services/notices/notices.h"
#include "shell/settings/shared.h"
#include "shell/tray/menu_events.h"
#include "shell/tray/window_list.h"
#include "shell/windows/app_windows.h"
#include "shell/windows/notice_clicks.h"

namespace qm::shell {
namespace {

using Item = platform::MenuItem;

// Runs `change` on the tray under "tray lock" once it exists; facility refusals are ignored.
template <class F>
void with_tray(ShellApp& app, F change) {
  // Held while `change` runs, so that the tray cannot be replaced under it; keep `change` short
  // and free of calls that take this lock again.
  std::lock_guard lock(app.shared.tray_lock);
  if (app.shared.tray) change(*app.shared.tray);
}

}  // namespace

std::vector<Item> tray_menu_items(bool autostart_enabled, const Settings& settings) {
  // The ticks show the state at build time only; later changes reach an item through its id.
  // "install_update" and "docs_sync" start disabled.
  return {
      Item::item("open", "Open Quillmark"),
      Item::item("compose", "Quick compose"),
      Item::item("expense", "Quick expense (ZorvBot)"),
      Item::separator(),
      Item::item("br:open_browser", "Quillmark Browser"),
      Item::item("br:new_private", "New Private Window"),
      open_windows_submenu(),
      Item::separator(),
      Item::item("home", "Home"),
      Item::item("today", "Today"),
      Item::item("chat", "Chat"),
      Item::item("mail", "Mail"),
      Item::item("workspace", "Workspace"),
      Item::item("notes", "Notes"),
      Item::separator(),
      Item::item("zorv_number", "My ZorvNumber (copy)"),
      Item::separator(),
      Item::check("autostart", "Start at login", autostart_enabled),
      Item::check("shortcut", "Quick compose shortcut (Ctrl+Alt+N)",
                  settings.quick_compose_shortcut),
      Item::check("expense_shortcut", "Quick expense shortcut (Ctrl+Shift+E)",
                  settings.quick_expense_shortcut),
      Item::separator(),
      Item::item("check_update", "Check for updates\u2026"),
      Item::item("install_update", "Restart to update").disabled(),
      Item::item("docs_sync", "Documents: All synced").disabled(),
      Item::item("reload", "Reload"),
      Item::separator(),
      Item::item("quit", "Quit Quillmark"),
  };
}

util::Status build_tray(ShellApp& app, const Settings& settings) {
  const auto& icon = app.context.default_window_icon;
  if (!icon || icon->empty()) return util::fail("the application has no icon");
  platform::TrayOptions options;
  options.id = kTrayIconId;
  options.title = kTrayTooltip;
  options.tooltip = kTrayTooltip;
  options.icon.png = *icon;
  // A failed read counts as not enabled.
  options.menu = tray_menu_items(app.platform.autostart.is_enabled(), settings);
  platform::TrayHandlers handlers;
  // Both handlers keep a reference to `app`, which must outlive the tray.
  handlers.on_menu_event = [&app](const std::string& id) { on_menu_event(app, id); };
  handlers.on_icon_event = [&app](const platform::TrayIconEvent& e) { on_tray_icon_event(app, e); };
  auto built = app.platform.trays.create_tray(std::move(options), std::move(handlers));
  if (!built.tray)
    return util::fail(built.error.empty() ? "the tray cannot be built" : built.error);
  // Taken only now, so the facility builds the tray without the lock. A failed build has already
  // returned and leaves an earlier tray in place.
  std::lock_guard lock(app.shared.tray_lock);
  app.shared.tray = std::move(built.tray);
  return {};
}

void on_tray_icon_event(ShellApp& app, const platform::TrayIconEvent& event) {
  if (event.kind == platform::TrayIconEvent::Kind::left_click) toggle_main_window(app);
}

void set_autostart_checked(ShellApp& app, bool checked) {
  with_tray(app, [&](platform::Tray& tray) { tray.set_item_checked("autostart", checked); });
}

void set_docs_sync_text(ShellApp& app, const std::string& text) {
  // The prefix is added here: "3 waiting" shows as "Documents: 3 waiting".
  with_tray(app,
            [&](platform::Tray& tray) { tray.set_item_text("docs_sync", "Documents: " + text); });
}

void toggle_autostart(ShellApp& app) {
  platform::Autostart& autostart = app.platform.autostart;
  // The direction comes from the facility's present state, not from the tick in the menu, which
  // may be out of date.
  util::Status changed = autostart.is_enabled() ? autostart.disable() : autostart.enable();
  // Done on failure too: if enabling fails and the facility still reports false, the tick is
  // cleared.
  set_autostart_checked(app, autostart.is_enabled());
  if (!changed) {
    app.notices.show(app, "Could not change start at login", changed.error(),
                     notice_click_show_main());
  }
}

}  // namespace qm::shell
