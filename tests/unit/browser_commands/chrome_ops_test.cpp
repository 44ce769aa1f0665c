/*
 * Sends ops by name and JSON text through the fixture's dispatcher, then compares the recorded
 * host calls, link calls and pushes, and in some tests the window records themselves. The
 * table-driven tests build a new fixture for each row, because ops change the records and recorded
 * calls pile up. Where a test edits the state directly, it lets go of the lock before running an
 * op, as the op works on the same state.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "chrome_fixture.h"

namespace qm::browser::testing {
namespace {

using Lines = std::vector<std::string>;

// browser-1 holds btab-1-2 (https://example.com/a, active) and btab-1-3 (the new-tab page).
struct OpCase {
  const char* op;
  const char* args;
  Lines host;          // the host's calls, in order
  Lines links = {};    // the links' calls
  bool pushed = true;  // the window's state is pushed afterwards
  // The JSON text of the expected answer; a null pointer marks an op that must be refused as
  // unknown.
  const char* answer = "null";
};

TEST(ChromeOps, EachOpActsOnItsTabOrWindowAndPushes) {
  // The zoom rows expect the requested step first and the resulting factor second. Starting from
  // 1, a delta of 0.1 gives 1.1, while -1 would give 0 and is held at 0.3; a missing delta or one
  // given as a string counts as 0.
  const OpCase cases[] = {
      {"init", "null", {"chrome_state browser-1"}, {}, false, "{\"window\":\"browser-1\"}"},
      {"back", "null", {"step_tab btab-1-2 back"}},
      {"forward", "{\"id\":\"btab-1-3\"}", {"step_tab btab-1-3 forward"}},
      {"stop", "{\"id\":\"btab-4-5\"}", {}},  // a tab of another window
      {"stop", "{\"id\":7}", {"step_tab btab-1-2 stop"}},
      {"reload", "null", {"reload_tab btab-1-2"}},
      {"print", "null", {"print_tab btab-1-2"}},
      {"devtools", "null", {"open_devtools btab-1-2"}},
      {"find_clear", "null", {"find_in_tab btab-1-2 "}},
      {"focus_tab", "null", {"focus_tab btab-1-2"}, {}, false},
      {"zoom", "{\"delta\":0.1}", {"set_tab_zoom btab-1-2 0.1", "set_tab_view_zoom btab-1-2 1.1"}},
      {"zoom", "{\"delta\":-1}", {"set_tab_zoom btab-1-2 -1", "set_tab_view_zoom btab-1-2 0.3"}},
      {"zoom", "null", {"set_tab_zoom btab-1-2 0", "set_tab_view_zoom btab-1-2 1"}},
      {"zoom", "{\"delta\":\"1\"}", {"set_tab_zoom btab-1-2 0", "set_tab_view_zoom btab-1-2 1"}},
      // A tab label of this window without a record: the view goes back to 1.
      {"zoom",
       "{\"id\":\"btab-1-77\",\"delta\":0.5}",
       {"set_tab_zoom btab-1-77 0.5", "set_tab_view_zoom btab-1-77 1"}},
      {"copy", "null", {}},
      {"drag", "null", {"start_window_drag browser-1"}},
      {"minimize", "null", {"minimize_window browser-1"}},
      {"fullscreen", "null", {"set_fullscreen browser-1 on"}},  // unreadable counts as off
      {"layout", "{\"h\":100}", {"layout_window browser-1"}},
      {"overlay", "{\"open\":true}", {"raise_chrome browser-1", "layout_window browser-1"}},
      {"overlay", "{\"open\":1}", {"layout_window browser-1"}},
      {"new_tab", "{\"url\":\"example.org\"}", {"create_tab browser-1 example.org active"}},
      {"new_tab", "{\"url\":5}", {"create_tab browser-1 - active"}},
      {"activate", "{\"id\":\"btab-1-3\"}", {"activate_tab browser-1 btab-1-3"}},
      {"activate_index", "{\"i\":-1}", {"activate_tab browser-1 btab-1-3"}},
      {"activate_index", "{\"i\":1}", {"activate_tab browser-1 btab-1-3"}},
      {"activate_index", "{\"i\":2}", {}},
      {"activate_index", "{\"i\":1.5}", {"activate_tab browser-1 btab-1-2"}},
      {"activate_index", "{\"i\":\"1\"}", {"activate_tab browser-1 btab-1-2"}},
      {"activate_index", "null", {"activate_tab browser-1 btab-1-2"}},
      {"close_tab", "null", {"close_tab browser-1 btab-1-2"}},
      {"reopen", "null", {"reopen_tab browser-1"}},
      {"open_page",
       "{\"page\":\"history\"}",
       {"create_tab browser-1 qmapp://localhost/browser/history.html active"}},
      {"open_page", "{\"page\":\"chrome\"}", {}},
      {"open_page", "{\"page\":\"History\"}", {}},
      {"view_source",
       "null",
       {"create_tab browser-1 "
        "qmapp://localhost/browser/source.html?u=https%3A%2F%2Fexample.com%2Fa active"}},
      {"view_source", "{\"id\":\"btab-1-3\"}", {}},  // not a web page
      {"new_window",
       "{\"private\":true,\"url\":\"https://x.test/\"}",
       {},
       {"open_browser_window_gated https://x.test/ private"}},
      {"new_window", "{\"private\":\"yes\",\"url\":3}", {}, {"open_browser_window_gated - plain"}},
      {"Reload", "null", {}, {}, false, nullptr},
      {"suggest", "null", {}, {}, false, "[]"},  // the command runs it on its worker
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.op) + " " + c.args);
    ChromeFixture f;
    const auto answer = f.op("browser-1", c.op, c.args);
    // Op names are matched with case, so "Reload" takes the error branch although "reload" exists,
    // and the error repeats the name as it was sent.
    if (c.answer)
      EXPECT_EQ(answer, core::Answer::json(c.answer));
    else
      EXPECT_EQ(answer, core::Answer::error("unknown op " + std::string(c.op)));
    // Whole lists are compared, so an extra call or a changed order fails as well as a missing
    // one.
    EXPECT_EQ(f.host.calls, c.host);
    EXPECT_EQ(f.calls.copy(), c.links);
    EXPECT_EQ(f.pushes(), c.pushed ? Lines{"browser-1"} : Lines{});
  }
}

TEST(ChromeOps, FullScreenTurnsToTheOppositeOfTheCurrentState) {
  ChromeFixture f;
  // The state is set by hand before each call, so each expected line follows from that value
  // alone: on gives "off", off gives "on".
  f.host.fullscreen["browser-1"] = true;
  f.op("browser-1", "fullscreen", "null");
  f.host.fullscreen["browser-1"] = false;
  f.op("browser-1", "fullscreen", "null");
  EXPECT_EQ(f.host.calls, (Lines{"set_fullscreen browser-1 off", "set_fullscreen browser-1 on"}));
}

TEST(ChromeOps, LayoutKeepsTheBarHeightInItsRangeAndOverlayIsStored) {
  struct Case {
    const char* op;
    const char* args;
    double bar;
    bool overlay;
  };
  // Heights are held between 40 and 260: 500 becomes 260, 10 becomes 40, and 120.5 keeps its
  // fraction. A missing height, or one given as a string, leaves the bar at 84.
  const Case cases[] = {
      {"layout", "{\"h\":500}", 260, false},
      {"layout", "{\"h\":10}", 40, false},
      {"layout", "null", 84, false},
      {"layout", "{\"h\":\"90\"}", 84, false},
      {"layout", "{\"h\":120.5}", 120.5, false},
      {"overlay", "{\"open\":true}", 84, true},
      {"overlay", "{}", 84, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.op) + " " + c.args);
    ChromeFixture f;
    // Starts from the opposite value, so an op that stored nothing would be noticed; the "{}" row
    // must turn true into false.
    if (std::string(c.op) == "overlay")
      f.browser().windows.lock()->at("browser-1").overlay = !c.overlay;
    f.op("browser-1", c.op, c.args);
    // Copies the window, so the lock lasts for this statement only and the checks below read the
    // copy.
    const BrowserWindow w = f.browser().windows.lock()->at("browser-1");
    EXPECT_EQ(w.bar_height, c.bar);
    EXPECT_EQ(w.overlay, c.overlay);
  }
}

// The text goes to the engine's find as it is; nothing runs in the page.
TEST(ChromeOps, FindHandsTheTextToTheEngine) {
  ChromeFixture f;
  f.op("browser-1", "find", R"({"q":"a\"b</script>","back":true})");
  // Only a JSON true searches backwards; the string "yes" counts as false, so the second expected
  // line has no "backwards".
  f.op("browser-1", "find", R"({"q":"x","back":"yes"})");
  EXPECT_EQ(f.host.calls, (std::vector<std::string>{"find_in_tab btab-1-2 a\"b</script> backwards",
                                                    "find_in_tab btab-1-2 x"}));
}

// Tab strips written as "A* B C": a star marks a pinned tab.
std::vector<Tab> strip(const std::string& text) {
  std::vector<Tab> tabs;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t end = text.find(' ', i);
    // The last name has no space after it and runs to the end of the text. For "A* B" the first
    // pass ends at 2 and continues at 3; the second ends at 4, and moving on to 5 stops the loop.
    if (end == std::string::npos) end = text.size();
    std::string name = text.substr(i, end - i);
    Tab t;
    t.pinned = name.ends_with('*');
    // The star is dropped before the id is built, so "A*" becomes a pinned tab with the id
    // "btab-1-A".
    if (t.pinned) name.pop_back();
    t.id = "btab-1-" + name;
    tabs.push_back(t);
    i = end + 1;
  }
  return tabs;
}

// The reverse of strip(), so the expected order can be written in the same notation as the
// starting one.
std::string strip_text(const std::vector<Tab>& tabs) {
  std::string out;
  for (const Tab& t : tabs) {
    if (!out.empty()) out += ' ';
    // Skips the seven characters of "btab-1-", which strip() puts before each name.
    out += t.id.substr(7) + (t.pinned ? "*" : "");
  }
  return out;
}

// "pin" toggles: a newly pinned tab joins the end of the pinned group, and an unpinned one goes to
// the front of the rest, so both land on the border between the groups.
TEST(ChromeOps, PinAndMoveKeepPinnedTabsFirst) {
  struct Case {
    const char* before;
    const char* op;
    const char* args;
    const char* after;
  };
  // For "move", "to" is the index the tab ends up at, held inside the strip: with three tabs 99
  // acts as 2 and -3 as 0, and 1.5 counts as 0. The group narrows the range further: with two
  // pinned tabs, D sent to 0 stops at 2 and A sent to 3 stops at 1.
  const Case cases[] = {
      {"A* B C", "pin", R"({"id":"btab-1-C"})", "A* C* B"},
      {"C* A* B", "pin", R"({"id":"btab-1-A"})", "C* A B"},
      {"A B", "pin", R"({"id":"btab-1-Z"})", "A B"},
      {"A B", "pin", R"({})", "A B"},  // the active tab is not taken for a missing id
      {"A B C", "move", R"({"id":"btab-1-A","to":2})", "B C A"},
      {"A B C", "move", R"({"id":"btab-1-A","to":99})", "B C A"},
      {"A B C", "move", R"({"id":"btab-1-C","to":-3})", "C A B"},
      {"A B C", "move", R"({"id":"btab-1-C","to":1.5})", "C A B"},
      // Kept inside its group: an unpinned tab behind the pinned ones, a pinned one among them.
      {"A* B* C D", "move", R"({"id":"btab-1-D","to":0})", "A* B* D C"},
      {"A* B* C D", "move", R"({"id":"btab-1-A","to":3})", "B* A* C D"},
      {"A* B* C D", "move", R"({"id":"btab-1-B","to":0})", "B* A* C D"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.before) + " " + c.op + " " + c.args);
    ChromeFixture f;
    {
      // The guard lives in this block, so the lock is released before the op runs.
      auto windows = f.browser().windows.lock();
      windows->at("browser-1").tabs = strip(c.before);
      // Makes A the active tab so that the "{}" row means something: if the active tab stood in
      // for the missing id, "A B" would become "A* B".
      windows->at("browser-1").active = "btab-1-A";
    }
    EXPECT_EQ(f.op("browser-1", c.op, c.args), core::Answer::null());
    EXPECT_EQ(strip_text(f.browser().windows.lock()->at("browser-1").tabs), c.after);
    // One push is expected even when nothing moved, as with the unknown id btab-1-Z.
    EXPECT_EQ(f.pushes(), Lines{"browser-1"});
  }
}

TEST(ChromeOps, CloseOthersKeepsTheTabAndEveryPinnedTab) {
  ChromeFixture f;
  f.browser().windows.lock()->at("browser-1").tabs = strip("A* B C D* E");
  f.op("browser-1", "close_others", R"({"id":"btab-1-C"})");
  // The unpinned tabs B and E are closed in strip order, and C is activated after them; A and D
  // stay because they are pinned.
  EXPECT_EQ(f.host.calls, (Lines{"close_tab browser-1 btab-1-B", "close_tab browser-1 btab-1-E",
                                 "activate_tab browser-1 btab-1-C"}));
}

TEST(ChromeOps, SetAndSiteSetChangeTheRecords) {
  ChromeFixture f;
  f.op("browser-1", "set", R"({"bookmarks_bar":false})");
  f.op("browser-1", "site_set", R"({"site":"example.com","scripts_blocked":true})");
  EXPECT_FALSE(f.browser().settings.lock()->bookmarks_bar);
  // at() throws when the site has no record, so a "site_set" that stored nothing fails here
  // instead of reading a default.
  EXPECT_TRUE(f.browser().sites.lock()->at("example.com").scripts_blocked);
  EXPECT_EQ(f.pushes().back(), "browser-1");
}

}  // namespace
}  // namespace qm::browser::testing
