/*
 * Drives DesktopBrowserRuntime with a LangSync from the language fixture and checks when it hands
 * work to that sync. A focus event is judged by its label and its focused flag, and a start
 * reports whether a thread could be had. The effects are read from the fixture's records, which
 * are filled before the runtime's call returns.
 */
#include <gtest/gtest.h>

#include "browser/desktop_browser_runtime.h"
#include "browser/state/browser_state.h"
#include "config/app_context.h"
#include "config/asset_table.h"
#include "core/app.h"
#include "lang_fixture.h"
#include "offline/api/offline_runtime.h"
#include "platform/fake/fake_facilities.h"
#include "unit/browser/browser_fixture.h"
#include "util/worker_pool.h"

namespace qm::browser {
namespace {

// Only a browser window that gains the focus checks the language cookie.
TEST(LangRuntime, FocusedBrowserWindowsCheckTheCookie) {
  struct Case {
    const char* label;
    bool focused;
    bool checks;
  };
  // The label decides as well as the flag: main and doc-1 gain the focus too, but are not browser
  // windows.
  const Case cases[] = {
      {"browser-1", true, true},
      {"browser-1", false, false},
      {"main", true, false},
      {"doc-1", true, false},
  };
  platform::fake::Facilities f;
  const config::AppContext context = config::build_context(config::builtin_assets());
  core::App app{f.platform, context, util::WorkerPool::global()};
  for (const Case& c : cases) {
    testing::BrowserFixture browser;
    BrowserStateHolder state(browser.env());
    testing::LangFixture lang;
    // hi differs from the fixture's local en, so a check that runs leaves one entry in applied.
    lang.store->add("quillmk.lang", "hi");
    offline::PlaceholderOfflineRuntime gate;
    NoBrowserOutside outside;
    NoTabEvents tab_events;
    NoMenuBars menus;
    DesktopBrowserRuntime runtime(app, state, gate, outside, tab_events, menus, lang.sync());
    runtime.on_browser_window_focused(app, c.label, c.focused);
    EXPECT_EQ(lang.threads, c.checks ? 1 : 0) << c.label;
    EXPECT_EQ(lang.applied.size(), c.checks ? 1u : 0u) << c.label;
  }
}

TEST(LangRuntime, StartingTheSyncFailsWhenNoThreadCanBeHad) {
  platform::fake::Facilities f;
  const config::AppContext context = config::build_context(config::builtin_assets());
  core::App app{f.platform, context, util::WorkerPool::global()};
  testing::BrowserFixture browser;
  BrowserStateHolder state(browser.env());
  testing::LangFixture lang;
  offline::PlaceholderOfflineRuntime gate;
  NoBrowserOutside outside;
  NoTabEvents tab_events;
  NoMenuBars menus;
  DesktopBrowserRuntime runtime(app, state, gate, outside, tab_events, menus, lang.sync());
  EXPECT_TRUE(runtime.start_lang_sync(app));
  // The store holds no session here, yet the wait that comes before the comparison is still
  // recorded.
  EXPECT_EQ(lang.slept.size(), 1u);

  LangSyncEnv env;
  env.cookies = lang.store;
  // Refuses without running the work, and the runtime must pass that refusal on as false.
  env.spawn = [](std::function<void()>) { return false; };
  DesktopBrowserRuntime starved(app, state, gate, outside, tab_events, menus,
                                std::make_shared<LangSync>(std::move(env)));
  EXPECT_FALSE(starved.start_lang_sync(app));
}

}  // namespace
}  // namespace qm::browser
