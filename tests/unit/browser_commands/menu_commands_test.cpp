/*
 * Sends menu ids to the command handler and compares three results: whether the id was taken, what
 * the host was told and which gated links were asked. Window commands act on the focused window,
 * then on the one whose label sorts last, and with no window at all they open the browser instead.
 * The tests cover these three stages in turn, then the wrapping of neighbour tabs and the one
 * command that changes a setting.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser/menu/browser_menu.h"
#include "chrome_fixture.h"

namespace qm::browser::testing {
namespace {

using Lines = std::vector<std::string>;

struct MenuFixture : ChromeFixture {
  // The base class is built first, so the members handed over here already exist when the menu is
  // made.
  BrowserMenuCommands menu{holder, host, ops, links};
};

TEST(BrowserMenuCommand, EachIdActsOnTheFocusedWindow) {
  struct Case {
    const char* id;
    Lines host;
    Lines links = {};
    // Taken means that the id was recognised, not that something happened: "br:tab3" is taken
    // though it activates nothing.
    bool taken = true;
  };
  // The script tests window.__B before using it, so in a page that has not defined it the call
  // does nothing instead of throwing.
  const std::string chrome = "eval_in_chrome browser-1 window.__B&&window.__B.";
  // The fixture's window holds btab-1-2, which is active, and btab-1-3. In a strip of two, next
  // and previous both reach btab-1-3. "br:tab9" picks the last tab, not the ninth, while a number
  // past the end such as "br:tab3" does nothing. Zooming gives two lines because the tab record is
  // changed first and its new value is then sent to the view: 1.0 + 0.1 gives 1.1. The view-source
  // address carries the page's URL percent-encoded.
  const Case cases[] = {
      {"br:new_tab", {"create_tab browser-1 - active"}},
      {"br:close_tab", {"close_tab browser-1 btab-1-2"}},
      {"br:reopen", {"reopen_tab browser-1"}},
      {"br:print", {"print_tab btab-1-2"}},
      {"br:reload", {"reload_tab btab-1-2"}},
      {"br:stop", {"step_tab btab-1-2 stop"}},
      {"br:back", {"step_tab btab-1-2 back"}},
      {"br:forward", {"step_tab btab-1-2 forward"}},
      {"br:fullscreen", {"set_fullscreen browser-1 on"}},
      {"br:view_source",
       {"create_tab browser-1 "
        "qmapp://localhost/browser/source.html?u=https%3A%2F%2Fexample.com%2Fa active"}},
      {"br:devtools", {"open_devtools btab-1-2"}},
      {"br:zoom_in", {"set_tab_zoom btab-1-2 0.1", "set_tab_view_zoom btab-1-2 1.1"}},
      {"br:zoom_out", {"set_tab_zoom btab-1-2 -0.1", "set_tab_view_zoom btab-1-2 0.9"}},
      {"br:zoom_reset", {"set_tab_zoom btab-1-2 0", "set_tab_view_zoom btab-1-2 1"}},
      {"br:history", {"create_tab browser-1 qmapp://localhost/browser/history.html active"}},
      {"br:bookmarks", {"create_tab browser-1 qmapp://localhost/browser/bookmarks.html active"}},
      {"br:settings", {"create_tab browser-1 qmapp://localhost/browser/settings.html active"}},
      {"br:downloads", {"create_tab browser-1 qmapp://localhost/browser/downloads.html active"}},
      {"br:location", {"focus_chrome browser-1", chrome + "focusOmnibox();"}},
      {"br:find", {"focus_chrome browser-1", chrome + "openFind();"}},
      {"br:find_next", {chrome + "findNext();"}},
      {"br:bookmark", {chrome + "toggleBookmark();"}},
      {"br:tab_search", {"focus_chrome browser-1", chrome + "openTabSearch();"}},
      {"br:close_window", {"close_window browser-1"}},
      {"br:next_tab", {"activate_tab browser-1 btab-1-3"}},
      {"br:prev_tab", {"activate_tab browser-1 btab-1-3"}},
      {"br:tab1", {"activate_tab browser-1 btab-1-2"}},
      {"br:tab2", {"activate_tab browser-1 btab-1-3"}},
      {"br:tab3", {}},  // {"i": 2} in a window of two: nothing to activate
      {"br:tab9", {"activate_tab browser-1 btab-1-3"}},
      {"br:tabx", {}},
      {"br:tab", {}},
      {"br:tab+1", {}},
      {"br:undo", {"edit browser-1 undo"}},
      {"br:redo", {"edit browser-1 redo"}},
      {"br:cut", {"edit browser-1 cut"}},
      {"br:copy", {"edit browser-1 copy"}},
      {"br:paste", {"edit browser-1 paste"}},
      {"br:select_all", {"edit browser-1 select_all"}},
      {"br:minimize", {"minimize_window browser-1"}},
      {"br:maximize", {"toggle_maximize_window browser-1"}},
      {"br:open_browser", {}, {"show_browser_gated"}},
      {"br:open", {}, {"show_browser_gated"}},
      {"br:new_window", {}, {"open_browser_window_gated - plain"}},
      {"br:new_private", {}, {"open_browser_window_gated - private"}},
      {"br:bogus", {}, {}, false},
      {"br:", {}, {}, false},
      {"br:New_tab", {}, {}, false},
      {"help", {}, {}, false},
      {"open", {}, {}, false},
      {"br", {}, {}, false},
      {"win:browser-1", {}, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    // A fresh fixture per case keeps new tabs and changed zoom from leaking into the next one.
    MenuFixture f;
    // The fake reports no focused window until a label is put here, and the fallback choice would
    // be tested instead.
    f.host.focused = {"browser-1"};
    EXPECT_EQ(f.menu.command(c.id), c.taken);
    EXPECT_EQ(f.host.calls, c.host);
    EXPECT_EQ(f.calls.copy(), c.links);
  }
}

TEST(BrowserMenuCommand, WithoutAFocusedWindowTheGreatestLabelInByteOrderIsTheTarget) {
  MenuFixture f;
  {
    auto windows = f.browser().windows.lock();
    windows->clear();
    // Labels compare as text: "browser-9" sorts after "browser-10" because '9' is greater than
    // '1', so window 9 is the target although 10 is the higher number. Its first tab is numbered
    // one above the window, hence btab-9-10.
    for (std::uint32_t n : {9u, 10u}) {
      BrowserWindow w = window_with(n, {"https://example.com/"});
      // Reload acts on the active tab, so the window needs one.
      w.active = w.tabs[0].id;
      (*windows)[window_label(n)] = w;
    }
  }
  EXPECT_TRUE(f.menu.command("br:reload"));
  EXPECT_EQ(f.host.calls, Lines{"reload_tab btab-9-10"});
}

TEST(BrowserMenuCommand, WithoutAnyWindowEveryWindowCommandOpensTheBrowser) {
  // The ids are of different kinds on purpose. "br:tab3" does nothing in a window of two tabs, but
  // here it opens the browser like the others.
  for (const char* id : {"br:new_tab", "br:close_window", "br:tab3", "br:copy", "br:zoom_in",
                         "br:bookmarks_bar", "br:next_tab"}) {
    SCOPED_TRACE(id);
    MenuFixture f;
    // The temporary lock is released at the end of this statement, before the command runs.
    f.browser().windows.lock()->clear();
    EXPECT_TRUE(f.menu.command(id));
    EXPECT_EQ(f.host.calls, Lines{});
    EXPECT_EQ(f.calls.copy(), Lines{"show_browser_gated"});
  }
}

TEST(BrowserMenuCommand, NeighbourTabsWrapAtBothEnds) {
  struct Case {
    const char* id;
    const char* active;
    const char* activated;  // "" for nothing
  };
  // The strip is btab-1-2, btab-1-3, btab-1-4. Next from the last goes to the first and previous
  // from the first to the last. If the active id is missing or unknown there is no position to
  // step from, so nothing is activated, yet the command still counts as taken.
  const Case cases[] = {
      {"br:next_tab", "btab-1-4", "btab-1-2"},
      {"br:prev_tab", "btab-1-2", "btab-1-4"},
      {"br:next_tab", "btab-1-2", "btab-1-3"},
      {"br:prev_tab", "btab-1-3", "btab-1-2"},
      {"br:next_tab", "btab-1-9", ""},  // the active id is not in the strip
      {"br:prev_tab", "", ""},          // no active tab
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " " + c.active);
    MenuFixture f;
    {
      auto windows = f.browser().windows.lock();
      BrowserWindow w = window_with(1, {"https://a.test/", "https://b.test/", "https://c.test/"});
      // An empty string in the table leaves the window without an active tab, rather than with an
      // empty id.
      if (*c.active) w.active = c.active;
      (*windows)["browser-1"] = w;
    }
    f.host.focused = {"browser-1"};
    EXPECT_TRUE(f.menu.command(c.id));
    EXPECT_EQ(f.host.calls,
              *c.activated ? Lines{"activate_tab browser-1 " + std::string(c.activated)} : Lines{});
  }
}

TEST(BrowserMenuCommand, BookmarksBarTogglesTheSetting) {
  MenuFixture f;
  f.host.focused = {"browser-1"};
  // The starting value is read, not assumed, so the test holds whichever default the settings
  // have. The second toggle must bring it back.
  const bool before = f.browser().settings.lock()->bookmarks_bar;
  EXPECT_TRUE(f.menu.command("br:bookmarks_bar"));
  EXPECT_EQ(f.browser().settings.lock()->bookmarks_bar, !before);
  EXPECT_TRUE(f.menu.command("br:bookmarks_bar"));
  EXPECT_EQ(f.browser().settings.lock()->bookmarks_bar, before);
}

}  // namespace
}  // namespace qm::browser::testing
