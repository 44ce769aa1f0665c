#pragma once

#include "browser/commands/browser_links.h"
#include "browser/menu/browser_menu.h"
#include "browser/model/browser_env.h"
#include "browser/navigation/tab_navigation.h"
#include "browser/selftest/ui_selftest_browser.h"
#include "browser/state/browser_state.h"
#include "browser/state/browser_ui.h"
#include "shell/shell_app.h"

namespace qm::app {

// What the browser's records do through its windows: the chrome pushes (on the UI thread, from
// whichever thread asks), the session save and tab reloads.
browser::BrowserHooks browser_record_hooks(platform::Platform& platform);

// What the browser's windows take from the shell: the bridge in the chrome view, window titles
// and the sign-in route when the session gate refuses.
browser::BrowserUiHooks browser_ui_hooks(shell::ShellApp& app, browser::BrowserStateHolder& state);

// What the self-test's steps reach outside the browser: the shell's window list, the browser
// menu commands and the opener of local files.
browser::selftest::SelftestLinks browser_selftest_links(shell::ShellApp& app,
                                                        browser::BrowserMenuCommands& menu,
                                                        const browser::BrowserLinks& links);
// What a tab's navigation hands outside the browser: other apps' links to the system opener.
browser::NavigationActions tab_outside_actions(shell::ShellApp& app);

}  // namespace qm::app
