/*
 * Builds the callback tables through which the browser reaches the platform windows and the shell.
 * Each function returns a struct of lambdas that hold references to what it was given, so the
 * platform, app, state holder, menu and links have to outlive the table. Labels and URLs needed by
 * posted work are copied into it, since the caller's arguments may be gone when it runs.
 */
#include "app/browser_wiring.h"

#include "browser/menu/browser_menu.h"
#include "browser/state/browser_state.h"
#include "browser/storage/session_file.h"
#include "browser/windows/chrome_state.h"
#include "browser/windows/window_title.h"
#include "config/app_context.h"
#include "platform/event_loop.h"
#include "platform/window.h"
#include "shell/tray/window_list.h"
#include "shell/windows/app_windows.h"
#include "shell/windows/bridge_script.h"
#include "shell/windows/open_external.h"
#include "shell/windows/url_rules.h"

namespace qm::app {

browser::BrowserHooks browser_record_hooks(platform::Platform& platform) {
  browser::BrowserHooks hooks;
  hooks.push_chrome_state = [&platform](browser::Browser& b, const std::string& window) {
    // On the UI thread the push is done before the hook returns; from another thread it is queued,
    // and the browser, held by reference, has to live until the loop runs it.
    if (platform.loop.is_ui_thread()) {
      browser::push_chrome_state(b, platform.windows, window);
      return;
    }
    platform.loop.post(
        [&platform, &b, window] { browser::push_chrome_state(b, platform.windows, window); });
  };
  hooks.reload_tab = [&platform](browser::Browser&, const std::string& tab) {
    // Posted from the UI thread too. The view is looked up when the task runs, so a tab closed in
    // between gives null and nothing is reloaded.
    platform.loop.post([&platform, tab] {
      if (platform::WebView* view = platform.windows.web_view(tab)) view->reload();
    });
  };
  hooks.save_session = [](browser::Browser& b) { browser::save_session(b); };
  return hooks;
}

browser::BrowserUiHooks browser_ui_hooks(shell::ShellApp& app, browser::BrowserStateHolder& state) {
  browser::BrowserUiHooks hooks;
  hooks.chrome_init_scripts = [&app](const std::string& label) {
    return std::vector<std::string>{
        shell::bridge_script(app.context.config.version, shell::bridge_window_name(label))};
  };
  hooks.update_window_title = [&app, &state](const std::string& window) {
    // The holder is asked at each call, not when the hooks are made, so it needs to hold a state
    // only once a title is updated.
    browser::update_window_title(*state.browser_state(), app.platform.windows, window);
  };
  hooks.build_menu = [&state] { return browser::browser_menu_bar(*state.browser_state()); };
  hooks.open_signin = [&app] { shell::navigate_main(app, shell::signin_route("/home")); };
  return hooks;
}

browser::selftest::SelftestLinks browser_selftest_links(shell::ShellApp& app,
                                                        browser::BrowserMenuCommands& menu,
                                                        const browser::BrowserLinks& links) {
  browser::selftest::SelftestLinks out;
  out.window_list_json = [&app] { return shell::window_list_snapshot(app); };
  out.refresh_window_list = [&app] { shell::refresh_window_list(app, true); };
  out.menu_command = [&menu](const std::string& id) { menu.command(id); };
  out.open_file_target = [&links](const std::string& path) {
    links.open_file_target(path, std::nullopt);
  };
  return out;
}

browser::NavigationActions tab_outside_actions(shell::ShellApp& app) {
  browser::NavigationActions actions;
  actions.open_url_external = [&app](const util::Url& url) {
    app.platform.loop.post([&app, url] { shell::open_url_external(app, url); });
  };
  // Left empty: this table offers a tab no opener for local files.
  actions.open_file_target = nullptr;
  return actions;
}

}  // namespace qm::app
