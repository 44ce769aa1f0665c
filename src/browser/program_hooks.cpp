#include "browser/program_hooks.h"

#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "browser/menu/browser_menu.h"
#include "browser/state/browser_state.h"
#include "browser/storage/session_file.h"
#include "browser/windows/chrome_state.h"
#include "browser/windows/window_title.h"
#include "platform/event_loop.h"
#include "platform/platform.h"
#include "platform/window.h"

namespace qm::browser {

namespace {

// The windows whose chrome state changed since the last push; one lock, held for one step.
struct PendingPushes {
  std::mutex lock;
  std::set<std::string> windows;
  bool scheduled = false;
};

}  // namespace

BrowserHooks browser_record_hooks(platform::Platform& platform) {
  BrowserHooks hooks;
  // A window's chrome state goes out once per loop turn, however many changes marked it.
  hooks.push_chrome_state = [&platform, pending = std::make_shared<PendingPushes>()](
                                Browser& b, const std::string& window) {
    b.session_dirty = true;
    {
      std::lock_guard hold(pending->lock);
      pending->windows.insert(window);
      if (pending->scheduled) return;
      pending->scheduled = true;
    }
    platform.loop.post([&platform, &b, pending] {
      std::set<std::string> windows;
      {
        std::lock_guard hold(pending->lock);
        windows.swap(pending->windows);
        pending->scheduled = false;
      }
      for (const std::string& label : windows) push_chrome_state(b, platform.windows, label);
    });
  };
  hooks.reload_tab = [&platform](Browser&, const std::string& tab) {
    platform.loop.post([&platform, tab] {
      if (platform::WebView* view = platform.windows.web_view(tab)) view->reload();
    });
  };
  hooks.save_session = [](Browser& b) { save_session(b); };
  return hooks;
}

BrowserUiHooks browser_ui_hooks(core::App& app, BrowserStateHolder& state,
                                BrowserShellActions& shell) {
  BrowserUiHooks hooks;
  hooks.chrome_init_scripts = [&shell](const std::string& label) {
    return shell.chrome_init_scripts(label);
  };
  hooks.update_window_title = [&app, &state](const std::string& window) {
    update_window_title(*state.browser_state(), app.platform.windows, window);
  };
  hooks.build_menu = [&state] { return browser_menu_bar(*state.browser_state()); };
  hooks.open_signin = [&shell] { shell.open_signin(); };
  return hooks;
}

std::string ProgramSelftestLinks::window_list_json() {
  return shell_.window_list_json();
}

void ProgramSelftestLinks::refresh_window_list() {
  shell_.refresh_window_list();
}

void ProgramSelftestLinks::menu_command(const std::string& id) {
  menu_.command(id);
}

void ProgramSelftestLinks::open_file_target(const std::string& path) {
  links_.open_file_target(path, std::nullopt);
}

NavigationActions tab_outside_actions(core::App& app, BrowserShellActions& shell) {
  NavigationActions actions;
  actions.open_url_external = [&app, &shell](const util::Url& url) {
    app.platform.loop.post([&shell, url] { (void)shell.open_url_external(url); });
  };
  actions.open_file_target = nullptr;
  return actions;
}

}  // namespace qm::browser
