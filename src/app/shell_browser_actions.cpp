/*
 * Passes the browser's requests on to the desktop shell's functions, each with the one ShellApp
 * held here. It keeps no other state, so the calls need no order among themselves.
 */
#include "app/shell_browser_actions.h"

#include "config/app_context.h"
#include "shell/tray/window_list.h"
#include "shell/windows/app_windows.h"
#include "shell/windows/bridge_script.h"
#include "shell/windows/open_external.h"
#include "shell/windows/url_rules.h"

namespace qm::app {

std::vector<std::string> ShellBrowserActions::chrome_init_scripts(const std::string& view_label) {
  // The script is built for each view, from the program's version and a window name derived from
  // the view's label.
  return {shell::bridge_script(app_.context.config.version, shell::bridge_window_name(view_label))};
}

void ShellBrowserActions::open_signin() {
  shell::navigate_main(app_, shell::signin_route("/home"));
}

util::Status ShellBrowserActions::open_url_external(const util::Url& url) {
  return shell::hand_url_to_system(app_, url);
}

std::string ShellBrowserActions::window_list_json() {
  return shell::window_list_snapshot(app_);
}

void ShellBrowserActions::refresh_window_list() {
  shell::refresh_window_list(app_, true);
}

}  // namespace qm::app
