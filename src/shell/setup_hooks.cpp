// Start-up steps that live with the tray, the menus, the shortcuts and the window list.
#include "shell/setup_hooks.h"

#include <mutex>

#include "config/app_folders.h"
#include "shell/app_tray.h"
#include "shell/menu_events.h"
#include "shell/printing.h"
#include "shell/shared.h"
#include "shell/shell_links.h"
#include "shell/shell_settings.h"
#include "shell/shortcuts.h"
#include "shell/tray_actions.h"
#include "shell/updater.h"
#include "shell/window_list.h"
#include "shell/zorv_number.h"

namespace qm::shell::hooks {

namespace {
// Copies the settings out under the lock, so that the tray and shortcut code works on a snapshot
// and can take other locks without this one being held.
Settings current_settings(App& app) {
  std::lock_guard lock(app.shared.settings_lock);
  return app.shared.settings;
}
}  // namespace

void install_links(App& app) {
  ShellLinks links;
  if (auto folders = config::app_folders()) links.settings_path = app_settings_path(folders->data);
  // These lambdas capture nothing and get the app at each call, so the links hold no reference to
  // it. Each must be set before `links` is moved away below.
  links.request_zorv_number = [](App& a) { request_zorv_number(a); };
  links.print_focused = [](App& a) { print_focused(a); };
  links.open_url_external = [](App& a, const util::Url& url) { open_url_external(a, url); };
  links.check_for_updates = [](App& a, bool manual) { check_for_updates(a, manual); };
  links.install_update = [](App& a) { install_update(a); };
  install_shell_links(std::move(links));
  install_global_shortcut_handler(app);
}

bool start_window_list_thread(App& app) {
  // The qualifier is needed: a plain call would also find this function, which has the same name
  // and parameter.
  return shell::start_window_list_thread(app) != 0;
}

void register_menu_handler(App& app) {
  install_menu_event_handler(app);
}

std::optional<std::string> build_tray(App& app) {
  return shell::build_tray(app, current_settings(app));
}

// Takes a fresh snapshot, so a setting changed since build_tray is seen.
void register_startup_shortcuts(App& app) {
  register_shortcuts_at_start(app, current_settings(app));
}

void spawn_update_loop(App& app) {
  update_loop(app);
}

}  // namespace qm::shell::hooks
