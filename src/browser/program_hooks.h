#pragma once

#include <memory>
#include <optional>
#include <string>

#include "browser/api/browser_shell_actions.h"
#include "browser/commands/chrome_host.h"
#include "browser/menu/browser_menu.h"
#include "browser/model/browser_env.h"
#include "browser/navigation/tab_navigation.h"
#include "browser/selftest/ui_selftest_browser.h"
#include "browser/state/browser_state.h"
#include "core/app.h"
#include "offline/api/offline_runtime.h"

namespace qm::browser {

// What the browser's record does through its windows and the session gate: the chrome pushes
// (on the UI thread, from whichever thread asks, once per loop turn), the session save, tab
// reloads and the gate's offline key.
class ProgramRecordHost final : public RecordHost {
 public:
  ProgramRecordHost(platform::Platform& platform, offline::OfflineRuntime& offline);
  void push_chrome_state(Browser& browser, const std::string& window_label) override;
  void reload_tab(Browser& browser, const std::string& tab_label) override;
  void save_session(Browser& browser) override;
  std::optional<util::AesKey> offline_key() override;

 private:
  struct PendingPushes;
  platform::Platform& platform_;
  offline::OfflineRuntime& offline_;
  // Shared with the posted step, which may run after a push of the same turn returned.
  std::shared_ptr<PendingPushes> pending_;
};

// What the self-test's steps reach beyond the windows and tabs: the shell's window list, the
// browser menu commands and the opener of local files.
class ProgramSelftestLinks final : public selftest::SelftestLinks {
 public:
  ProgramSelftestLinks(BrowserShellActions& shell, BrowserMenuCommands& menu, ChromeHost& host)
      : shell_(shell), menu_(menu), host_(host) {}
  std::string window_list_json() override;
  void refresh_window_list() override;
  void menu_command(const std::string& id) override;
  void open_file_target(const std::string& path) override;

 private:
  BrowserShellActions& shell_;
  BrowserMenuCommands& menu_;
  ChromeHost& host_;
};
// What a tab's navigation hands outside the browser: other apps' links to the system opener.
NavigationActions tab_outside_actions(core::App& app, BrowserShellActions& shell);

}  // namespace qm::browser
