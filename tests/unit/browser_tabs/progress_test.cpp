/*
 * Checks the watch that keeps telling a window's chrome view whether a tab is still loading. A
 * watch reports first after 50 ms and then every 150 ms, until the tab has loaded or is gone, its
 * UI ends or the round limit is reached. The tests move time on the fake loop, change the tab's
 * loading flag in the shared state and read the scripts the chrome view was given.
 */
#include <gtest/gtest.h>

#include "browser/model/labels.h"
#include "browser/opening/browser_windows.h"
#include "browser/pages/internal_pages.h"
#include "browser/tabs/page_progress.h"
#include "browser/tabs/tabs.h"
#include "browser_ui_fixture.h"

namespace qm::browser {
namespace {

using testing::BrowserUiTest;

class Progress : public BrowserUiTest {
 protected:
  // A new tab already counts as loading, so the tests need no set_loading(true). `chrome` is not
  // owned and is valid only while the window lives.
  Progress() {
    window = *create_browser_window(ui, false, "https://slow.test/");
    tab = tabs(window)[0];
    chrome = view(*chrome_label(window));
  }
  void set_loading(bool loading) {
    // The lock is released on return, so it is not held when the loop runs the watch.
    auto windows = browser.windows.lock();
    windows->at(window).tabs[0].loading = loading;
  }
  // The progress scripts the chrome ran since `from`.
  std::vector<std::string> reports(std::size_t from) {
    std::vector<std::string> out;
    // `from` skips what the chrome ran before the watch, and the filter drops scripts of other
    // kinds.
    for (std::size_t i = from; i < chrome->evals.size(); ++i) {
      if (chrome->evals[i].find(".progress(") != std::string::npos) out.push_back(chrome->evals[i]);
    }
    return out;
  }
  platform::fake::EventLoop& loop() { return f.window_side.loop; }

  std::string window;
  std::string tab;
  platform::fake::WebView* chrome = nullptr;
};

TEST_F(Progress, ScriptNamesTheTabAndItsValue) {
  EXPECT_EQ(page_progress_script("btab-1-2", true),
            R"(window.__B&&window.__B.progress("btab-1-2",0.5))");
  EXPECT_EQ(page_progress_script("btab-1-2", false),
            R"(window.__B&&window.__B.progress("btab-1-2",1))");
}

TEST_F(Progress, ReportsUntilTheTabHasLoadedOneWatchPerTab) {
  const std::size_t from = chrome->evals.size();
  track_page_progress(ui, tab);
  track_page_progress(ui, tab);  // already watched
  // Rounds fall at 50, 200 and 350 ms. With one watch for two calls there are two reports by 200
  // ms, not four; the third finds the tab loaded, reports 1 and ends.
  loop().advance(49);
  EXPECT_TRUE(reports(from).empty());
  loop().advance(1);
  loop().advance(150);
  EXPECT_EQ(reports(from), std::vector<std::string>(2, page_progress_script(tab, true)));
  set_loading(false);
  loop().advance(150);
  EXPECT_EQ(reports(from).back(), page_progress_script(tab, false));
  loop().advance(1500);
  EXPECT_EQ(reports(from).size(), 3u);
  EXPECT_TRUE(ui.progress_tabs.empty());
  track_page_progress(ui, tab);  // a later load is watched afresh
  EXPECT_EQ(ui.progress_tabs.size(), 1u);
}

TEST_F(Progress, AGoneTabEndsItsWatchAsLoaded) {
  const std::size_t from = chrome->evals.size();
  // Leaves the window with a tab once the first is closed, so `chrome` still points to a live
  // view.
  create_tab(ui, window, "https://keep.test/", false);
  track_page_progress(ui, tab);
  close_tab(ui, window, tab);
  loop().advance(50);
  EXPECT_EQ(reports(from), std::vector<std::string>{page_progress_script(tab, false)});
  EXPECT_TRUE(ui.progress_tabs.empty());
}

// A UI that ends (the program's, a test's) leaves no watch behind to report to it.
TEST_F(Progress, AWatchEndsWithTheUiItReportsTo) {
  const std::size_t from = chrome->evals.size();
  {
    // Shares the browser state with `ui` but ends with the block, while its next round is still
    // due.
    BrowserUi other{ui.app,        ui.browser, ui.gate,    ui.outside,
                    ui.tab_events, ui.menus,   ui.shields, ui.err};
    track_page_progress(other, tab);
    loop().advance(50);
    ASSERT_EQ(reports(from).size(), 1u);
  }
  loop().advance(1500);
  EXPECT_EQ(reports(from).size(), 1u);
}

TEST_F(Progress, ANeverEndingLoadStopsAfterTwelveHundredRounds) {
  const std::size_t from = chrome->evals.size();
  track_page_progress(ui, tab);
  // The first round comes at 50 ms and 1199 more follow, so round 1200 falls exactly at the end of
  // this step.
  loop().advance(50 + 1199 * 150);
  EXPECT_EQ(reports(from).size(), 1200u);
  EXPECT_TRUE(ui.progress_tabs.empty());
  loop().advance(150 * 10);
  EXPECT_EQ(reports(from).size(), 1200u);
}

}  // namespace
}  // namespace qm::browser
