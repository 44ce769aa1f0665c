/*
 * Opens browser windows on the fake platform and follows them from the saved session to the
 * pixels: creation with chrome and first tab, placement, layout, restoring, and the delayed
 * loading of tabs in the background. Most tests call the functions with the fixture's ui, then
 * compare the model's records with the fake's native windows and web views, which share their
 * labels. Time moves only when a test advances the fake event loop, so the delays can be checked
 * to the millisecond.
 */
#include "browser/opening/browser_windows.h"
#include "browser/windows/layout.h"

#include <gtest/gtest.h>

#include "browser/model/labels.h"
#include "browser/pages/internal_pages.h"
#include "browser/tabs/background_loads.h"
#include "browser/tabs/tabs.h"
#include "browser_ui_fixture.h"
#include "config/origin.h"

namespace qm::browser {
namespace {

using testing::BrowserUiTest;
// Adds access to the fake event loop, whose clock the loading tests move by hand.
class BrowserWindows : public BrowserUiTest {
 protected:
  platform::fake::EventLoop& loop() { return f.window_side.loop; }
};

TEST_F(BrowserWindows, ANewWindowHasItsTitleChromeAndFirstTab) {
  struct Case {
    bool is_private;
    const char* title;
    const char* chrome_query;
    const char* store;
  };
  const Case cases[] = {
      // The window is named after its first tab at once.
      {false, "New Tab — Quillmark Browser", "?private=0", "persistent"},
      {true, "Quillmark Browser — Private", "?private=1", "private:browser-3"},
  };
  // Both windows are made in the same browser, and windows and tabs draw on one run of numbers.
  // The plain window is browser-1 with tab btab-1-2, so the private one becomes browser-3, the
  // name its store carries.
  for (const Case& c : cases) {
    const auto label = create_browser_window(ui, c.is_private, std::nullopt);
    ASSERT_TRUE(label) << c.title;
    platform::fake::Window* w = native(*label);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->title(), c.title);
    EXPECT_EQ(w->inner_size(), (platform::Size{1280, 840}));
    EXPECT_EQ(w->min_size, (platform::Size{560, 360}));
    EXPECT_TRUE(w->is_focused());

    // The chrome is a web view of its own inside the window, under a label derived from the
    // window's.
    platform::fake::WebView* chrome = view(*chrome_label(*label));
    ASSERT_NE(chrome, nullptr);
    EXPECT_EQ(chrome->url(), config::app_origin() + "/browser/chrome.html" + c.chrome_query);
    EXPECT_TRUE(chrome->transparent);
    EXPECT_EQ(chrome->init_scripts,
              std::vector<std::string>{"bridge for " + *chrome_label(*label)});
    EXPECT_EQ(chrome->store(), c.is_private ? c.store : "persistent");
    // The chrome stays on the app's own pages.
    EXPECT_EQ(chrome->simulate_navigation("https://elsewhere.test/"),
              platform::NavigationDecision::cancel);
    EXPECT_EQ(chrome->simulate_navigation(config::app_origin() + "/browser/chrome.html"),
              platform::NavigationDecision::allow);

    const std::vector<std::string> strip = tabs(*label);
    ASSERT_EQ(strip.size(), 1u);
    EXPECT_EQ(active(*label), strip[0]);
    EXPECT_EQ(view(strip[0])->store(), c.store);
    // The last view in the stacking order is the topmost, so the chrome has to be there even after
    // the tab was added.
    EXPECT_EQ(w->stacking().back(), *chrome_label(*label)) << "the chrome lies over the tabs";
  }
  // Two windows were opened, and the shields were started once for each.
  EXPECT_EQ(shields_made, 2);
  EXPECT_EQ(tabs("browser-1"), std::vector<std::string>{"btab-1-2"});
  // Only the non-private tab needs the main window's session cookie.
  EXPECT_EQ(outside.cookie_shared, std::vector<std::string>{"btab-1-2"});
  EXPECT_TRUE(err.str().empty()) << err.str();
}

TEST_F(BrowserWindows, ANewWindowCascadesFromTheFocusedBrowserWindow) {
  const auto first = create_browser_window(ui, false, std::nullopt);
  ASSERT_TRUE(first);
  native(*first)->set_position({100, 100});
  const auto second = create_browser_window(ui, false, std::nullopt);
  // The new window is set 28 px to the right of and below the focused one: 100 + 28 = 128.
  EXPECT_EQ(native(*second)->position(), (platform::Point{128, 128}));
  // With no browser window focused the system places it: the fake's own default spot.
  f.window_side.windows.create_window({.label = "main"})->focus();
  // Moved away from the default spot, so that a cascade from this window would show as 328, 328
  // and not pass for the system's choice.
  native(*second)->set_position({300, 300});
  const auto third = create_browser_window(ui, false, std::nullopt);
  EXPECT_EQ(native(*third)->position(), (platform::Point{100, 100}));
}

TEST_F(BrowserWindows, FailuresAreReportedAndLeaveWhatCouldBeMade) {
  struct Case {
    const char* taken;  // a label that the next window or its chrome would take
    const char* message;
    bool window_made;
  };
  const Case cases[] = {
      {"browser-1", "[browser] window: ", false},
      {"bchrome-1", "[browser] chrome: ", true},
  };
  for (const Case& c : cases) {
    // Each case gets its own platform and browser, so the numbering starts at 1 again and the next
    // window runs into the taken label.
    platform::fake::Facilities fresh;
    core::App other{fresh.platform, context, util::WorkerPool::global()};
    testing::BrowserFixture folder;
    Browser b(folder.env());
    std::ostringstream errors;
    NoBrowserOutside no_outside;
    BrowserUi u{other,  b, gate, no_outside, tab_events, menus, std::make_shared<BrowserShields>(),
                &errors};
    auto* blocker = fresh.window_side.windows.create_window({.label = "blocker"});
    if (std::string(c.taken).starts_with("browser-")) {
      fresh.window_side.windows.create_window({.label = c.taken});
    } else {
      // A web view needs a window to live in, so the chrome's label is taken inside an unrelated
      // one.
      blocker->add_web_view({.label = c.taken});
    }
    const auto label = create_browser_window(u, false, std::nullopt);
    // When the window itself cannot be made there is no label and no record. When only the chrome
    // fails, the window stays, with its record and its first tab, and its label is returned.
    EXPECT_EQ(label.has_value(), c.window_made) << c.taken;
    EXPECT_TRUE(errors.str().starts_with(c.message)) << errors.str();
    EXPECT_EQ(b.windows.lock()->size(), c.window_made ? 1u : 0u);
    if (c.window_made) {
      EXPECT_EQ(b.windows.lock()->at("browser-1").tabs.size(), 1u) << c.taken;
    }
  }
}

TEST_F(BrowserWindows, LayoutPlacesTheChromeAndShowsOnlyTheActiveTab) {
  // The tab starts below the bar and takes the rest: 840 - 84 = 756. With the overlay on, the
  // chrome covers the whole window while the tab keeps its place. In the last case 360 - 340
  // leaves 20, which is raised to 50.
  struct Case {
    platform::Size window;
    double bar;
    bool overlay;
    platform::Rect chrome;
    platform::Rect tab;
  };
  const Case cases[] = {
      {{1280, 840}, 84, false, {0, 0, 1280, 84}, {0, 84, 1280, 756}},
      {{1280, 840}, 84, true, {0, 0, 1280, 840}, {0, 84, 1280, 756}},
      // The tab keeps 50 px even when that runs past the window's bottom.
      {{800, 360}, 340, false, {0, 0, 800, 340}, {0, 340, 800, 50}},
  };
  const auto label = *create_browser_window(ui, false, std::nullopt);
  // The second tab is opened in front, so the first one is the hidden tab in the checks below.
  const auto second = *create_tab(ui, label, "https://two.test/", true);
  const std::string first = tabs(label)[0];
  for (const Case& c : cases) {
    native(label)->set_inner_size(c.window);
    // The lock lasts just for this statement, so the layout call below can take it for itself.
    browser.windows.lock()->at(label).overlay = c.overlay;
    browser.windows.lock()->at(label).bar_height = c.bar;
    layout_browser_window(ui, label);
    EXPECT_EQ(view(*chrome_label(label))->bounds(), c.chrome);
    EXPECT_EQ(view(second)->bounds(), c.tab);
    EXPECT_TRUE(view(second)->is_visible());
    EXPECT_FALSE(view(first)->is_visible());
  }
}

TEST_F(BrowserWindows, ShowBrowserBringsAPlainWindowForwardOrOpensOne) {
  show_browser(ui);  // no window: the gate has no browser halves, so nothing opens
  EXPECT_TRUE(browser.windows.lock()->empty());

  const auto priv = *create_browser_window(ui, true, std::nullopt);
  const auto plain = *create_browser_window(ui, false, std::nullopt);
  native(plain)->minimize();
  // The private window has the focus and the plain one is minimized, yet the plain one has to be
  // chosen, restored and focused. The count of two shows that no window was added.
  native(priv)->focus();
  show_browser(ui);
  EXPECT_FALSE(native(plain)->is_minimized());
  EXPECT_TRUE(native(plain)->is_focused());
  EXPECT_EQ(browser.windows.lock()->size(), 2u);
}

TEST_F(BrowserWindows, TheFirstPlainOpenRestoresTheSavedWindowsAndTabs) {
  files.put("session.json", R"({"saved": 1, "windows": [
    {"n": 9, "active": 0, "tabs": [{"url": "https://later.test/", "pinned": false}]},
    {"n": 2, "active": 1, "tabs": [{"url": "https://a.test/", "pinned": true},
                                  {"url": "https://b.test/", "pinned": false}]}]})");
  open_browser_window(ui, true, std::nullopt);  // private: neither restores nor uses it up
  open_browser_window(ui, false, std::nullopt);
  const std::vector<std::string> opened = browser_window_labels(app);
  ASSERT_EQ(opened.size(), 3u);
  EXPECT_EQ(browser.windows.lock()->at(opened[1]).tabs.size(), 2u);
  const std::string restored_b = tabs(opened[1])[1];
  EXPECT_EQ(tab_url(browser, restored_b), "https://b.test/");
  EXPECT_EQ(active(opened[1]), restored_b);
  EXPECT_TRUE(record(tabs(opened[1])[0])->pinned);
  EXPECT_TRUE(view(restored_b)->is_visible());
  EXPECT_EQ(tab_url(browser, tabs(opened[2])[0]), "https://later.test/");
  open_browser_window(ui, false, std::nullopt);  // restored once: a new window
  // The private window, two restored ones and this one make four. Its tab shows the new-tab page,
  // so the session was not read in a second time.
  EXPECT_EQ(browser_window_labels(app).size(), 4u);
  EXPECT_EQ(tab_url(browser, tabs(browser_window_labels(app)[3])[0]),
            internal_page_address("newtab"));
}

// A restored window loads the page of its tab in front first. The tabs behind it start theirs
// a moment after a page of the window has loaded, when they come to the front, or when the
// bounded wait ends.
TEST_F(BrowserWindows, ARestoredWindowLoadsItsFrontTabFirst) {
  // Each window has its first tab in front, so the tabs after it are the ones held back.
  files.put("session.json", R"({"saved": 1, "windows": [
    {"n": 1, "active": 0, "tabs": [{"url": "https://a.test/"}, {"url": "https://b.test/"},
                                  {"url": "https://c.test/"}]},
    {"n": 2, "active": 0, "tabs": [{"url": "https://e.test/"}, {"url": "https://f.test/"}]},
    {"n": 3, "active": 0, "tabs": [{"url": "https://g.test/"}, {"url": "https://h.test/"}]}]})");
  open_browser_window(ui, false, std::nullopt);
  const std::vector<std::string> opened = browser_window_labels(app);
  ASSERT_EQ(opened.size(), 3u);
  std::vector<std::string> strip[3];
  std::vector<std::string> loaded[3];
  // Reads the strips and addresses afresh on each call. A tab whose load is still held has a web
  // view with an empty address.
  const auto look = [&] {
    for (std::size_t w = 0; w < 3; ++w) {
      strip[w] = tabs(opened[w]);
      loaded[w].clear();
      for (const std::string& tab : strip[w]) loaded[w].push_back(view(tab)->url());
    }
  };
  look();
  using Urls = std::vector<std::string>;
  EXPECT_EQ(loaded[0], (Urls{"https://a.test/", "", ""}));
  EXPECT_EQ(loaded[1], (Urls{"https://e.test/", ""}));
  EXPECT_EQ(loaded[2], (Urls{"https://g.test/", ""}));

  // Gives the first window a page load in its front tab. One millisecond short of kFrontPageDrawMs
  // its other tabs are still held; at the full time both start.
  view(strip[0][0])->simulate_navigation("https://a.test/next");
  loop().advance(kFrontPageDrawMs - 1);
  look();
  EXPECT_EQ(loaded[0], (Urls{"https://a.test/next", "", ""})) << "while the page draws";
  loop().advance(1);
  // Bringing a held tab to the front starts its page at once, with no time passing.
  activate_tab(ui, opened[1], strip[1][1]);
  look();
  EXPECT_EQ(loaded[0], (Urls{"https://a.test/next", "https://b.test/", "https://c.test/"}));
  EXPECT_EQ(loaded[1], (Urls{"https://e.test/", "https://f.test/"}));

  EXPECT_EQ(loaded[2], (Urls{"https://g.test/", ""})) << "other windows' pages hold it still";
  // kFrontPageDrawMs has already gone by since the windows opened, so it is taken off the wait.
  // This step ends one millisecond before the full kBackgroundLoadWaitMs, and the next one reaches
  // it.
  loop().advance(kBackgroundLoadWaitMs - kFrontPageDrawMs - 1);
  EXPECT_EQ(view(strip[2][1])->url(), "");
  loop().advance(1);
  EXPECT_EQ(view(strip[2][1])->url(), "https://h.test/");
}

// What waits for the first page a tab loads (the hidden main window's page at a start at login)
// starts when the held tabs would: a moment after that page has loaded.
TEST_F(BrowserWindows, WhatWaitsForTheFirstPageStartsAMomentAfterATabLoadedOne) {
  files.put("session.json", R"({"saved": 1, "windows": [
    {"n": 1, "active": 0, "tabs": [{"url": "https://a.test/"}, {"url": "https://b.test/"}]}]})");
  int ran = 0;
  after_first_page(ui, [&] { ++ran; });
  // Unlike the held tabs, this callback has no bounded wait: as long as no tab loads a page, it
  // does not run.
  loop().advance(kBackgroundLoadWaitMs);
  EXPECT_EQ(ran, 0) << "no page has loaded";

  // Here a load ends as it starts: the front tab's page has loaded once the window is open.
  open_browser_window(ui, false, std::nullopt);
  loop().advance(kFrontPageDrawMs - 1);
  EXPECT_EQ(ran, 0) << "while the page draws";
  loop().advance(1);
  EXPECT_EQ(ran, 1);
  const std::vector<std::string> strip = tabs(browser_window_labels(app).at(0));
  // Another load in the same tab must not run the callback again.
  view(strip[0])->simulate_navigation("https://a.test/next");
  loop().advance(kBackgroundLoadWaitMs);
  EXPECT_EQ(ran, 1) << "once";
  // Adding 10 instead of 1 tells this callback from the first: 1 + 10 = 11, reached without
  // advancing the clock.
  after_first_page(ui, [&] { ran += 10; });
  EXPECT_EQ(ran, 11) << "asked after the first page: at once";
}

TEST_F(BrowserWindows, ALocalFileOpensInATabThatRemembersIt) {
  // No tab is named, so a window is opened for the file. The tab's address has the space encoded
  // as %20, while the browser remembers the path as it was given.
  open_local_file_in_browser(ui, "/tmp/notes one.txt", std::nullopt);
  const std::string tab = tabs("browser-1").at(0);
  EXPECT_EQ(tab_url(browser, tab), "file:///tmp/notes%20one.txt");
  // With a tab named, the file loads there and its path replaces the earlier one, so the map still
  // has a single entry.
  open_local_file_in_browser(ui, "/tmp/b.txt", tab);
  EXPECT_EQ(view(tab)->url(), "file:///tmp/b.txt");
  EXPECT_EQ(browser.local_file_tabs.copy(),
            (std::map<std::string, std::string>{{tab, "/tmp/b.txt"}}));
}

// No browser model is built here: the labels come from the platform's open windows. bpopup-4
// begins with the same letter but not with the prefix, so it is left out along with the main and
// document windows.
TEST(BrowserWindowLabels, AreTheOpenWindowsWhoseLabelsBeginWithBrowser) {
  platform::fake::Facilities f;
  const config::AppContext context = config::build_context(config::builtin_assets());
  core::App app{f.platform, context, util::WorkerPool::global()};
  for (const char* label : {"main", "browser-1", "doc-2", "browser-3", "bpopup-4"}) {
    f.window_side.windows.create_window({.label = label});
  }
  EXPECT_EQ(browser_window_labels(app), (std::vector<std::string>{"browser-1", "browser-3"}));
}

}  // namespace
}  // namespace qm::browser
