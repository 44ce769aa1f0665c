/*
 * Drives browser tabs against a fake platform through opening, activating, closing, reopening,
 * title changes and navigation starts. Tests open windows and tabs with the program's own creation
 * calls, act through the tab functions, then read the outcome from the browser's records, from the
 * fake web views, or from both, so that record and view are held to agree. Tabs are known by
 * label, and the position of a label in the window's list is its place in the strip. Closed tabs,
 * history and site settings belong to the browser and not to a window, so tests that use several
 * windows depend on the order in which things were opened and closed.
 */
#include "browser/tabs/tabs.h"

#include <gtest/gtest.h>

#include "browser/model/labels.h"
#include "browser/opening/browser_windows.h"
#include "browser/pages/internal_pages.h"
#include "browser/tabs/tab_scripts.h"
#include "browser/windows/window_title.h"
#include "browser_ui_fixture.h"

namespace qm::browser {
namespace {

using testing::BrowserUiTest;

class Tabs : public BrowserUiTest {
 protected:
  // A window whose tabs show the given addresses, the last one active.
  std::string window_on(const std::vector<std::string>& urls, bool is_private = false) {
    // The list needs at least one address: at(0) throws on an empty one. The first address comes
    // with the window itself, as a window is created together with its first tab.
    const std::string label = *create_browser_window(ui, is_private, urls.at(0));
    // Each further tab is opened as the active one, so the strip keeps the order of the list and
    // the last address ends up active.
    for (std::size_t i = 1; i < urls.size(); ++i) create_tab(ui, label, urls[i], true);
    return label;
  }
  // Reads the addresses in strip order from the tab records, not from the views. Each listed label
  // must have a record, since the result is dereferenced.
  std::vector<std::string> urls(const std::string& window) {
    std::vector<std::string> out;
    for (const std::string& t : tabs(window)) out.push_back(*tab_url(browser, t));
    return out;
  }
};

TEST_F(Tabs, TheAddressOfANewTabComesFromTheTypedText) {
  struct Case {
    std::optional<std::string> text;
    std::string url;
  };
  // Text without a scheme gets https in front. A refused or foreign scheme still gives a tab, on
  // about:blank, and an internal address that names no known page falls back to the new tab page.
  const Case cases[] = {
      {std::nullopt, internal_page_address("newtab")},
      {"example.com/a", "https://example.com/a"},
      {"javascript:alert(1)", "about:blank"},  // refused
      {"mailto:a@b.test", "about:blank"},      // for another app
      {"quillmk://history", internal_page_address("history")},
      // The source page's address names the page it shows.
      {internal_page_address("source") + "?u=https%3A%2F%2Fa.test%2F",
       internal_page_address("source") + "?u=https%3A%2F%2Fa.test%2F"},
      {"qmapp://localhost/browser/other.html?u=x", internal_page_address("newtab")},
  };
  const std::string window = *create_browser_window(ui, false, "https://start.test/");
  for (const Case& c : cases) {
    const auto tab = create_tab(ui, window, c.text, true);
    ASSERT_TRUE(tab) << c.url;
    // The record and the view are checked apart: a refused address must neither be loaded nor be
    // kept in the record.
    EXPECT_EQ(tab_url(browser, *tab), c.url);
    EXPECT_EQ(view(*tab)->url(), c.url);
    // The set of internal page tabs must hold the label exactly when the final address has
    // "/browser/" in it. So the unknown other.html counts as internal, since it became the new tab
    // page, while about:blank and the https address do not.
    EXPECT_EQ(browser.internal_page_tabs.lock()->contains(*tab),
              c.url.find("/browser/") != std::string::npos)
        << c.url;
  }
}

TEST_F(Tabs, TheNewTabPagePutsTheFocusIntoTheAddressField) {
  const std::string window = *create_browser_window(ui, false, "https://start.test/");
  platform::fake::WebView* chrome = view(*chrome_label(window));
  struct Case {
    std::optional<std::string> text;
    bool activate;
    bool chrome_focused;  // else the tab's view when activated
  };
  // The chrome takes the focus only when a tab is both empty and activated. With an address the
  // page's own view gets it, and a background tab moves no focus at all.
  const Case cases[] = {
      {std::nullopt, true, true},
      {"https://page.test/", true, false},
      {std::nullopt, false, false},
  };
  for (const Case& c : cases) {
    // Counts are taken anew for each row, because opening the window and the earlier rows may
    // already have focused the chrome view or run scripts in it.
    const int chrome_focus = chrome->focus_count;
    const std::size_t evals = chrome->evals.size();
    const auto tab = *create_tab(ui, window, c.text, c.activate);
    EXPECT_EQ(chrome->focus_count - chrome_focus, c.chrome_focused ? 1 : 0);
    EXPECT_EQ(chrome->evals.size() - evals, c.chrome_focused ? 1u : 0u);
    if (c.chrome_focused) {
      EXPECT_EQ(chrome->evals.back(), kFocusOmniboxScript);
    }
    // The tab's view is new in each row, so its focus count starts at zero and can be compared
    // directly, without a count from before.
    EXPECT_EQ(view(tab)->focus_count, c.activate && !c.chrome_focused ? 1 : 0);
    EXPECT_EQ(active(window) == tab, c.activate);
  }
}

TEST_F(Tabs, ATabViewSendsTheSafariAgentAndRunsTheTabScripts) {
  const std::string plain = window_on({"https://a.test/"});
  const std::string priv = window_on({"https://b.test/"}, true);
  // Both pairs must have the same type for the braced list to deduce, which is why "persistent" is
  // wrapped in std::string. The private store's name carries the window's label, so it differs
  // from the store of plain windows.
  for (const auto& [window, store] :
       {std::pair{plain, std::string("persistent")}, std::pair{priv, "private:" + priv}}) {
    platform::fake::WebView* tab = view(tabs(window).at(0));
    EXPECT_EQ(tab->user_agent(),
              "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like "
              "Gecko) Version/26.0 Safari/605.1.15");
    EXPECT_EQ(tab->store(), store);
    // The order of the scripts is part of what is checked: noise first and in all frames, then the
    // request counter and the DRM watcher, which stay out of subframes.
    ASSERT_EQ(tab->page_scripts.size(), 3u);
    EXPECT_EQ(tab->page_scripts[0].source, fingerprint_noise_script());
    EXPECT_TRUE(tab->page_scripts[0].all_frames);
    // The key belongs to this tab's label, and both later scripts must be built with the same one.
    const std::string key = ui.shields->page_key(tabs(window).at(0));
    EXPECT_EQ(tab->page_scripts[1].source, request_counter_script(key));
    EXPECT_FALSE(tab->page_scripts[1].all_frames);
    EXPECT_EQ(tab->page_scripts[2].source, drm_watcher_script(key));
    EXPECT_FALSE(tab->page_scripts[2].all_frames);
  }
}

// A site whose fingerprinting protection is off gets its documents' switch set before the
// page's scripts, from the next load on.
TEST_F(Tabs, EachDocumentGetsTheFingerprintingSwitchOfItsSite) {
  browser.sites.lock()->insert({"plain.test", Site{.fingerprinting = false}});
  struct Case {
    const char* url;
    bool switched_off;
  };
  // The rows go off, on, off in one view, so the middle one shows that the switch is taken out
  // again when the tab leaves the site, and the last that it comes back.
  const Case cases[] = {
      {"https://www.plain.test/x", true},
      {"https://other.test/", false},
      {"https://plain.test/", true},
  };
  const std::string window = window_on({"https://start.test/"});
  platform::fake::WebView* tab = view(tabs(window)[0]);
  for (const Case& c : cases) {
    tab->simulate_navigation(c.url);
    ASSERT_FALSE(tab->page_scripts.empty());
    // The switch goes in front of the three usual scripts, which makes four and puts it at index
    // 0, where it runs before the noise script that would otherwise stand there.
    EXPECT_EQ(tab->page_scripts[0].source == fingerprinting_off_script(), c.switched_off) << c.url;
    EXPECT_EQ(tab->page_scripts.size(), c.switched_off ? 4u : 3u);
    if (c.switched_off) {
      EXPECT_TRUE(tab->page_scripts[0].all_frames);
    }
  }
  // A tab opened on such a site has it from its first document.
  const auto opened = *create_tab(ui, window, "https://plain.test/", true);
  EXPECT_EQ(view(opened)->page_scripts.at(0).source, fingerprinting_off_script());
}

TEST_F(Tabs, ClosingATabPicksTheNeighbourAndRemembersIt) {
  struct Case {
    const char* name;
    std::size_t active_before;  // A, B, C
    std::size_t closed;
    std::string active_after;  // the address of the tab left active
  };
  // Closing active B at 1 moves C into its place, and C becomes active. Closing active C at 2
  // leaves nothing to its right, so B takes over. Closing C while A is active changes nothing for
  // A.
  const Case cases[] = {
      {"active middle", 1, 1, "https://c.test/"},
      {"active last", 2, 2, "https://b.test/"},
      {"not active", 0, 2, "https://a.test/"},
  };
  for (const Case& c : cases) {
    const std::string window = window_on({"https://a.test/", "https://b.test/", "https://c.test/"});
    // The labels are copied before the close, as the closed one can't be read from the strip
    // afterwards.
    const std::vector<std::string> strip = tabs(window);
    activate_tab(ui, window, strip[c.active_before]);
    close_tab(ui, window, strip[c.closed]);
    ASSERT_TRUE(active(window)) << c.name;
    EXPECT_EQ(tab_url(browser, *active(window)), c.active_after) << c.name;
    EXPECT_EQ(view(strip[c.closed]), nullptr) << c.name;
    EXPECT_EQ(browser.closed_tabs.lock()->back(),
              (ClosedTab{window, std::string("https://") + "abc"[c.closed] + ".test/", c.closed}))
        << c.name;
  }
}

TEST_F(Tabs, ClosingTheOnlyTabClosesTheWindow) {
  for (bool is_private : {false, true}) {
    // Read in each round, because the plain round leaves an entry behind. The private round must
    // add none.
    const std::size_t closed_before = browser.closed_tabs.lock()->size();
    const std::string window = window_on({"https://only.test/"}, is_private);
    close_tab_by_label(ui, tabs(window)[0]);
    EXPECT_EQ(native(window), nullptr);
    EXPECT_EQ(browser.closed_tabs.lock()->size(), closed_before + (is_private ? 0 : 1));
  }
}

TEST_F(Tabs, TheNewestTwentyFiveClosedTabsReopenNewestFirst) {
  const std::string first = window_on({"https://keep.test/"});
  // One tab more than the limit is closed, t0 to t25, which pushes out the oldest. The keep.test
  // tab holds the window open meanwhile, since closing an only tab would close the window too.
  for (int i = 0; i < 26; ++i) {
    const auto tab = *create_tab(ui, first, "https://t" + std::to_string(i) + ".test/", true);
    close_tab(ui, first, tab);
  }
  EXPECT_EQ(browser.closed_tabs.lock()->size(), kClosedTabLimit);
  // A second window that closed nothing reopens the first one's tabs.
  const std::string second = window_on({"https://other.test/"});
  // From 25 down to 1 makes 25 reopenings, exactly the entries kept. Each reopened tab becomes
  // active, so the active address tells which entry was taken.
  for (int i = 25; i >= 1; --i) {
    reopen_closed_tab(ui, second);
    EXPECT_EQ(tab_url(browser, *active(second)), "https://t" + std::to_string(i) + ".test/");
  }
  const std::size_t count = tabs(second).size();
  reopen_closed_tab(ui, second);  // t0 was dropped
  EXPECT_EQ(tabs(second).size(), count);
}

TEST_F(Tabs, AReopenedTabPrefersItsOwnWindowAndItsOldPlace) {
  const std::string one = window_on({"https://a.test/", "https://b.test/", "https://c.test/",
                                     "https://d.test/", "https://e.test/", "https://f.test/"});
  const std::string two = window_on({"https://1.test/", "https://2.test/", "https://3.test/"});
  // This entry remembers place 5, beyond the end of the other window's strip.
  close_tab(ui, one, tabs(one)[5]);
  // Two closed nothing: one's tab comes back in two, at the end as two has only 3 tabs.
  reopen_closed_tab(ui, two);
  EXPECT_EQ(urls(two), (std::vector<std::string>{"https://1.test/", "https://2.test/",
                                                 "https://3.test/", "https://f.test/"}));
  EXPECT_EQ(tab_url(browser, *active(two)), "https://f.test/");
  close_tab(ui, one, tabs(one)[0]);
  close_tab(ui, two, tabs(two)[0]);  // the newest entry, but of another window
  // The list now holds a.test from one and, newer, 1.test from two. Window one passes over the
  // newer entry and takes its own, back at place 0, so only two's entry is left in the end.
  reopen_closed_tab(ui, one);
  EXPECT_EQ(urls(one).front(), "https://a.test/");
  EXPECT_EQ(browser.closed_tabs.copy(), (std::vector<ClosedTab>{{two, "https://1.test/", 0}}));
}

TEST_F(Tabs, AFailedWebViewLeavesNoTabAndNoStaleActiveTab) {
  const std::string window = window_on({"https://a.test/"});
  const std::string before = *active(window);
  // The next tab's label is taken by a view elsewhere: its view cannot be made.
  const std::string next = tab_label(1, browser.next_label + 1);
  f.window_side.windows.create_window({.label = "other"})->add_web_view({.label = next});
  // The call asks for activation, so a failure midway could leave an active label that names no
  // tab. Both the list and the active label must be as they were before, and the reason goes to
  // the error stream.
  EXPECT_EQ(create_tab(ui, window, "https://b.test/", true), std::nullopt);
  EXPECT_EQ(tabs(window), std::vector<std::string>{before});
  EXPECT_EQ(active(window), before);
  EXPECT_TRUE(err.str().starts_with("[browser] tab: ")) << err.str();
}

TEST_F(Tabs, MissingWindowsAndTabsChangeNothing) {
  const std::string window = window_on({"https://a.test/"});
  const std::string tab = tabs(window)[0];
  EXPECT_EQ(create_tab(ui, "browser-99", "https://b.test/", true), std::nullopt);
  activate_tab(ui, window, "btab-99-100");
  close_tab(ui, window, "btab-99-100");
  // For an only tab this does nothing, whereas close_tab on the same tab would close the window
  // with it.
  close_tab_unless_last(ui, tab);
  EXPECT_EQ(tabs(window), std::vector<std::string>{tab});
  EXPECT_EQ(active(window), tab);
  EXPECT_EQ(tab_url(browser, "btab-99-100"), std::nullopt);
  EXPECT_FALSE(tab_loading(browser, "btab-99-100"));
}

TEST_F(Tabs, ActiveTabIsTheRequestedOrShownTabOfThatWindow) {
  const std::string one = window_on({"https://a.test/", "https://b.test/"});
  const std::string two = window_on({"https://c.test/"});
  struct Case {
    std::string window;
    std::optional<std::string> requested;
    std::optional<std::string> want;
  };
  // A requested tab wins over the shown one, as in the second row, but only inside the named
  // window. A tab of another window gives no result instead of falling back to the active tab.
  const Case cases[] = {
      {one, std::nullopt, tabs(one)[1]},
      {one, tabs(one)[0], tabs(one)[0]},
      {one, tabs(two)[0], std::nullopt},  // another window's tab
      {"browser-99", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(active_tab(browser, c.window, c.requested), c.want) << c.window;
  }
  EXPECT_EQ(all_tab_labels(browser),
            (std::vector<std::string>{tabs(one)[0], tabs(one)[1], tabs(two)[0]}));
}

TEST_F(Tabs, ATitleChangeReachesTheNewestMatchingVisitOfPlainWebTabs) {
  struct Case {
    bool is_private;
    std::string url;
    bool history_changed;
  };
  const Case cases[] = {
      {false, "https://a.test/", true},
      {true, "https://a.test/", false},
      {false, internal_page_address("history"), false},  // not http
  };
  // The history is shared by all windows, so each round writes it afresh and clears the dirty
  // flag. Two visits have the tab's address, and only the later one, at index 2, may take the new
  // title.
  for (const Case& c : cases) {
    *browser.history.lock() = {Visit{"https://a.test/", "old", 1, 1},
                               Visit{"https://b.test/", "b", 2, 1},
                               Visit{"https://a.test/", "newer", 3, 1}};
    browser.history_dirty = false;
    const std::string window = window_on({c.url}, c.is_private);
    const std::string tab = tabs(window)[0];
    // Counted after the window is open, so that just the title change is measured, which must
    // cause a single push.
    const std::size_t pushed = pushes().size();
    view(tab)->simulate_title("Fresh");
    // The tab's own title changes in each case, private and internal ones included. Only the
    // history depends on the kind of tab.
    EXPECT_EQ(record(tab)->title, "Fresh");
    const auto history = browser.history.copy();
    EXPECT_EQ(history[0].title, "old");
    EXPECT_EQ(history[2].title, c.history_changed ? "Fresh" : "newer") << c.url;
    EXPECT_EQ(browser.history_dirty.load(), c.history_changed);
    EXPECT_EQ(pushes().size(), pushed + 1);
    EXPECT_EQ(native(window)->title(), window_title(browser, window)) << c.url;
  }
}

TEST_F(Tabs, ANavigationStartEmptiesTheTitleAndLoads) {
  const std::string window = window_on({"https://a.test/"}, true);
  const std::string tab = tabs(window)[0];
  // Loading is set to false, and a title given below, so that the values checked at the end must
  // come from the navigation start and not from the freshly opened tab.
  browser.windows.lock()->at(window).tabs[0].loading = false;
  browser.windows.lock()->at(window).tabs[0].prompt = TabPrompt{"a.test", "camera"};
  view(tab)->simulate_title("A");
  start_tab_navigation(browser, tab, "https://b.test/");
  clear_tab_prompt(browser, tab);
  const Tab now = *record(tab);
  EXPECT_EQ(now.url, "https://b.test/");
  EXPECT_EQ(now.title, "");
  EXPECT_TRUE(now.loading);
  EXPECT_TRUE(tab_loading(browser, tab));
  EXPECT_FALSE(now.prompt);
}

// A typed address becomes the tab's URL before the policy sees the load, so the counts of the
// page left behind go here; the same address again (a reload from the address field) keeps them.
TEST_F(Tabs, ANavigationStartResetsTheBlockedCountsOnlyForANewAddress) {
  const std::string window = window_on({"https://a.test/x"}, true);
  const std::string tab = tabs(window)[0];
  // The number is the count expected afterwards, for ads and trackers alike. A different path on
  // the same host already counts as a new address.
  const struct {
    const char* address;
    std::uint32_t ads;
  } rows[] = {{"https://a.test/x", 3}, {"https://a.test/y", 0}, {"https://b.test/", 0}};
  // Puts the tab on /x, so that the first row is a load of the same address.
  start_tab_navigation(browser, tab, "https://a.test/x");
  for (const auto& r : rows) {
    {
      Tab& t = browser.windows.lock()->at(window).tabs[0];
      t.ads = 3;
      t.trackers = 3;
    }
    start_tab_navigation(browser, tab, r.address);
    EXPECT_EQ(record(tab)->ads, r.ads) << r.address;
    EXPECT_EQ(record(tab)->trackers, r.ads) << r.address;
    // Goes back to /x after each row, so every row starts from the same page: 3 stays 3 for /x,
    // and becomes 0 for /y and for b.test.
    start_tab_navigation(browser, tab, "https://a.test/x");
  }
}

}  // namespace
}  // namespace qm::browser
