/*
 * Fills a browser's records by hand and checks the JSON text that describes one window to its
 * chrome, and how that text is delivered. chrome_state reads the window, the bookmarks, the
 * per-site settings, the downloads and the closed tabs and returns a string. push_chrome_state
 * wraps that string in a script for the window's chrome view and marks the session as changed,
 * while push_all_chrome_states goes through the fixture's recorded push hook. The records sit
 * behind locks, so each test finishes its writes before it calls the function under test.
 */
#include "browser/windows/chrome_state.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "../browser/browser_fixture.h"
#include "browser/model/browser.h"
#include "platform/fake/fake_platform.h"

namespace qm::browser {
namespace {

using testing::BrowserFixture;
using testing::window_with;

// A bookmark leaf has an address and no child list. The folders below are the reverse: no address,
// and a child list that is present even when it is empty.
Bookmark link(std::string id, std::string title, std::string url) {
  return {std::move(id), std::move(title), std::move(url), std::nullopt};
}

// Sets just the id, the state and the private mark; the other members keep their defaults.
Download download(std::string id, std::string state, bool is_private = false) {
  Download d;
  d.id = std::move(id);
  d.state = std::move(state);
  d.is_private = is_private;
  return d;
}

// The whole text is compared, so the order of the members and the number format (1.0, not 1) are
// part of what is checked, not only the values.
TEST(ChromeState, GoldenSnapshot) {
  BrowserFixture f;
  Browser b(f.env());
  // window_with numbers the tabs onward from the window number: window 1 gets btab-1-2 and
  // btab-1-3. The second tab is left untouched to show the defaults, such as loading true and zoom
  // 1.0.
  BrowserWindow w = window_with(1, {"https://www.example.com/a", "https://svc.test/next/home"});
  Tab& first = w.tabs[0];
  first.title = "A";
  first.loading = false;
  first.pinned = true;
  first.zoom = 1.5;
  first.ads = 3;
  first.trackers = 4;
  first.prompt = TabPrompt{"example.com", "camera"};
  // The attempts are kept on the tab but have no member in the expected text, so they must stay
  // out of the snapshot.
  first.upgrade_attempts.push_back({"example.com", std::chrono::steady_clock::now()});
  w.active = first.id;
  // This stores a copy of w, so all changes made through the reference first have to come before
  // it.
  b.windows.lock()->emplace("browser-1", w);
  b.windows.lock()->emplace("browser-9", window_with(9, {"https://other.test/"}));
  *b.bookmarks.lock() = {{"bar", "Bookmarks Bar", std::nullopt,
                          std::vector<Bookmark>{link("d1", "Home", "https://svc.test/next/home")}},
                         {"other", "Other Bookmarks", std::nullopt, std::vector<Bookmark>{}}};
  // An entry for the active tab's site overrides the general setting: level comes out as
  // "aggressive" although settings.shields is still "standard".
  b.sites.lock()->emplace("example.com", Site{.shields = "aggressive"});
  *b.downloads.lock() = {download("1", "progress"), download("2", "progress", true),
                         download("3", "done"), download("4", "failed")};
  // closed is true because this entry carries the label of the window asked for.
  b.closed_tabs.lock()->push_back({"browser-1", "https://gone.test/", 0});

  EXPECT_EQ(
      chrome_state(b, "browser-1"),
      R"({"private":false,"tabs":[)"
      R"({"id":"btab-1-2","url":"https://www.example.com/a","title":"A","loading":false,)"
      R"("pinned":true,"zoom":1.5,"ads":3,"trackers":4,)"
      R"("prompt":{"site":"example.com","kind":"camera"}},)"
      R"({"id":"btab-1-3","url":"https://svc.test/next/home","title":"","loading":true,)"
      R"("pinned":false,"zoom":1.0,"ads":0,"trackers":0,"prompt":null}],)"
      R"("active":"btab-1-2",)"
      R"("settings":{"search":"quillmark","suggest":true,"language":"en","bookmarks_bar":true,)"
      R"("https_upgrade":true,"shields":"standard","fingerprinting":true,"stats_ads":0,)"
      R"("stats_trackers":0,"stats_bytes":0,"open_at_login":false,"lang_set_ms":0},)"
      R"("bar":{"id":"bar","title":"Bookmarks Bar","children":[)"
      R"({"id":"d1","title":"Home","url":"https://svc.test/next/home"}]},)"
      R"("bookmarked":false,"site":"example.com","level":"aggressive","downloads_active":2,)"
      R"("closed":true,"platform":"linux"})");
  // Running downloads are counted for every window, not only the one they came from.
  EXPECT_EQ(nlohmann::json::parse(chrome_state(b, "browser-9"))["downloads_active"], 2);
  // A label that names no window gives an empty object, not an error.
  EXPECT_EQ(chrome_state(b, "browser-2"), "{}");
}

// What the snapshot says of the active tab, the bookmarks and the reopen list.
TEST(ChromeState, ActiveTabCases) {
  // One window, browser-1, is built from each row. A row can leave the active tab out or name one
  // that does not exist, and neither may make the snapshot fail.
  struct Case {
    std::string name;
    std::vector<std::string> urls;
    std::optional<std::string> active;
    std::vector<Bookmark> roots;
    // Label of the window that the single reopen entry belongs to; when empty, no entry is added.
    std::string closed_window;
    nlohmann::json want;  // the members checked
  } cases[] = {
      {"blank page: no site, matched by its own address",
       {"about:blank"},
       "btab-1-2",
       {{"bar", "Bar", std::nullopt, std::vector<Bookmark>{link("x", "Blank", "about:blank")}}},
       "",
       {{"site", ""}, {"level", ""}, {"bookmarked", true}, {"closed", false}}},
      {"blank page, no such bookmark",
       {"about:blank"},
       "btab-1-2",
       {{"bar", "Bar", std::nullopt, std::vector<Bookmark>{link("x", "Empty", "")}}},
       "",
       {{"site", ""}, {"level", ""}, {"bookmarked", false}}},
      {"bookmark found deep in another root",
       {"https://www.www.deep.test/p"},
       "btab-1-2",
       {{"other", "Other", std::nullopt,
         std::vector<Bookmark>{
             {"f", "F", std::nullopt,
              std::vector<Bookmark>{link("y", "Y", "https://www.www.deep.test/p")}}}}},
       "",
       {{"site", "deep.test"}, {"level", "standard"}, {"bookmarked", true}, {"bar", nullptr}}},
      {"no active tab",
       {"https://a.test/"},
       std::nullopt,
       {{"bar", "Bar", std::nullopt, std::vector<Bookmark>{link("x", "Empty", "")}}},
       "",
       // Without an active tab the address compared is the empty one.
       {{"active", nullptr}, {"site", ""}, {"level", ""}, {"bookmarked", true}}},
      {"active id names no tab",
       {"https://a.test/"},
       "btab-1-7",
       {},
       "",
       {{"active", "btab-1-7"}, {"site", ""}}},
      {"reopen entries of another window only",
       {"https://a.test/"},
       "btab-1-2",
       {},
       "browser-3",
       {{"closed", false}, {"site", "a.test"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row gets its own fixture and browser, so no bookmarks or closed tabs carry over from
    // the row before.
    BrowserFixture f;
    Browser b(f.env());
    BrowserWindow w = window_with(1, c.urls);
    w.active = c.active;
    b.windows.lock()->emplace("browser-1", w);
    *b.bookmarks.lock() = c.roots;
    if (!c.closed_window.empty()) b.closed_tabs.lock()->push_back({c.closed_window, "u", 0});
    const auto state = nlohmann::json::parse(chrome_state(b, "browser-1"));
    // state is const, so looking up a key does not insert it: every wanted member has to be
    // present in the snapshot, also where the wanted value is null.
    for (const auto& [key, value] : c.want.items()) EXPECT_EQ(state[key], value) << key;
  }
}

TEST(ChromeState, PushRunsTheScriptInTheChromeAndMarksTheSession) {
  BrowserFixture f;
  Browser b(f.env());
  platform::fake::Platform p;
  b.windows.lock()->emplace("browser-1", window_with(1, {"https://a.test/"}));
  b.windows.lock()->emplace("browser-3", window_with(3, {"https://b.test/"}));
  // The native window has the same label as the record, while its chrome view is named by the
  // window number: browser-1 goes with bchrome-1.
  platform::Window* native = p.windows.create_window({.label = "browser-1"});
  ASSERT_NE(native, nullptr);
  ASSERT_NE(native->add_web_view({.label = "bchrome-1"}), nullptr);

  push_chrome_state(b, p.windows, "browser-1");
  // exchange reads the mark and clears it in one step, so the check after the second push sees a
  // mark set by that push alone.
  EXPECT_TRUE(b.session_dirty.exchange(false));
  // The JSON goes into the call as a plain object literal. The leading test of window.__B makes
  // the script do nothing in a page that has not defined it.
  EXPECT_EQ(p.windows.fake_view("bchrome-1")->evals,
            std::vector<std::string>{"window.__B&&window.__B.state(" +
                                     chrome_state(b, "browser-1") + ");"});

  // A window without its chrome view (or without a native window) only marks the session.
  push_chrome_state(b, p.windows, "browser-3");
  EXPECT_TRUE(b.session_dirty.exchange(false));
  // Still one script, so the push for browser-3 did not land in the view of browser-1.
  EXPECT_EQ(p.windows.fake_view("bchrome-1")->evals.size(), 1u);
}

TEST(ChromeState, PushAllReachesEveryWindowThroughTheHook) {
  BrowserFixture f;
  Browser b(f.env());
  // A private window without tabs is pushed like the others; neither property leaves it out.
  BrowserWindow hidden = window_with(4, {});
  hidden.is_private = true;
  b.windows.lock()->emplace("browser-1", window_with(1, {"https://a.test/"}));
  b.windows.lock()->emplace("browser-4", hidden);
  push_all_chrome_states(b);
  EXPECT_EQ(f.calls->pushes, (std::vector<std::string>{"browser-1", "browser-4"}));
}

}  // namespace
}  // namespace qm::browser
