#pragma once

#include "browser/api/browser_shell_actions.h"
#include "browser/commands/browser_links.h"
#include "browser/menu/browser_menu.h"
#include "browser/model/browser_env.h"
#include "browser/navigation/tab_navigation.h"
#include "browser/selftest/ui_selftest_browser.h"
#include "browser/state/browser_state.h"
#include "browser/state/browser_ui.h"
#include "core/app.h"

namespace qm::browser {

// What the browser's records do through its windows: the chrome pushes (on the UI thread, from
// whichever thread asks), the session save and tab reloads.
BrowserHooks browser_record_hooks(platform::Platform& platform);

// What the browser's windows take from the shell: the bridge in the chrome view, window titles
// and the sign-in route when the session gate refuses.
BrowserUiHooks browser_ui_hooks(core::App& app, BrowserStateHolder& state,
                                BrowserShellActions& shell);

// What the self-test's steps reach beyond the windows and tabs: the shell's window list, the
// browser menu commands and the opener of local files.
class ProgramSelftestLinks final : public selftest::SelftestLinks {
 public:
  ProgramSelftestLinks(BrowserShellActions& shell, BrowserMenuCommands& menu,
                       const BrowserLinks& links)
      : shell_(shell), menu_(menu), links_(links) {}
  std::string window_list_json() override;
  void refresh_window_list() override;
  void menu_command(const std::string& id) override;
  void open_file_target(const std::string& path) override;

 private:
  BrowserShellActions& shell_;
  BrowserMenuCommands& menu_;
  const BrowserLinks& links_;
};
// What a tab's navigation hands outside the browser: other apps' links to the system opener.
NavigationActions tab_outside_actions(core::App& app, BrowserShellActions& shell);

}  // namespace qm::browser
