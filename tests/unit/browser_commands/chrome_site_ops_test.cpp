/*
 * Covers the ops that reach past the tab strip: navigation, a tab's local file, bookmarks,
 * permission answers, shields and site reports. Their effects are read from the host's and links'
 * recorded lines, the stored maps, the saved files and the pushes. browser-1 is the plain window
 * and browser-4 the private one, while browser-9 does not exist; its rows fix what an op does once
 * its window is gone. State is prepared under a lock that is released before the op runs.
 */
#include <gtest/gtest.h>

#include <future>
#include <map>
#include <string>
#include <vector>

#include "browser/bookmarks/bookmark_walks.h"
#include "chrome_fixture.h"

namespace qm::browser::testing {
namespace {

using Lines = std::vector<std::string>;

TEST(ChromeNavigate, ResolvesTheInputAndLoadsItOrHandsItOn) {
  struct Case {
    const char* window;
    const char* args;
    Lines host;
    Lines links;
    // Not the same as success: the "no tab" errors still push, while the mailto and javascript
    // inputs answer null without a push.
    bool pushed;
    core::Answer answer;
  };
  const Case cases[] = {
      {"browser-1",
       R"({"input":"example.org"})",
       {"start_tab_navigation btab-1-2 https://example.org/", "track_page_progress btab-1-2",
        "navigate_tab btab-1-2 https://example.org/"},
       {},
       true,
       core::Answer::null()},
      {"browser-1",
       R"({"input":"example.net/x","id":"btab-1-3"})",
       {"start_tab_navigation btab-1-3 https://example.net/x", "track_page_progress btab-1-3",
        "navigate_tab btab-1-3 https://example.net/x"},
       {},
       true,
       core::Answer::null()},
      // Another application's link: asked about, nothing loads, nothing is pushed.
      {"browser-1",
       R"({"input":"mailto:a@b.test"})",
       {},
       {"ask_open_external mailto:a@b.test"},
       false,
       core::Answer::null()},
      {"browser-1", R"({"input":"javascript:void 0"})", {}, {}, false, core::Answer::null()},
      {"browser-1",
       R"({"input":"/tmp/notes.txt"})",
       {"open_file_target /tmp/notes.txt btab-1-2"},
       {},
       true,
       core::Answer::null()},
      {"browser-9", R"({"input":"example.org"})", {}, {}, true, core::Answer::error("no tab")},
      {"browser-1",
       R"({"input":"example.org","id":"btab-4-5"})",
       {},
       {},
       true,
       core::Answer::error("no tab")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.window) + " " + c.args);
    ChromeFixture f;
    EXPECT_EQ(f.op(c.window, "navigate", c.args), c.answer);
    EXPECT_EQ(f.host.calls, c.host);
    EXPECT_EQ(f.calls.copy(), c.links);
    EXPECT_EQ(f.pushes(), c.pushed ? Lines{c.window} : Lines{});
  }
}

TEST(ChromeNavigate, AnInternalPageMayLoadInTheTabItWasTypedIn) {
  ChromeFixture f;
  f.op("browser-1", "navigate", R"({"input":"quillmk://history"})");
  EXPECT_EQ(f.browser().internal_page_tabs.lock()->count("btab-1-2"), 1u);
  // Looks at the "navigate_tab" lines alone, so the other navigation calls do not matter here.
  EXPECT_EQ(f.host.calls_of("navigate_tab"),
            Lines{"navigate_tab btab-1-2 qmapp://localhost/browser/history.html"});
}

TEST(ChromeOpenInDocs, HandsTheTabsFileToTheDocuments) {
  struct Case {
    const char* file;  // recorded for btab-1-2; "" for none
    Lines links;
  };
  // The ending decides the route: a PDF, also with an upper-case ending, goes to
  // open_file_from_browser and a .docx to open_local_file_gated. Another ending, or no file at
  // all, calls nothing and still answers null.
  const Case cases[] = {
      {"/home/u/a.PDF", {"open_file_from_browser /home/u/a.PDF"}},
      {"/home/u/b.docx", {"open_local_file_gated /home/u/b.docx"}},
      {"/home/u/c.txt", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    ChromeFixture f;
    // Tests the first character, so the row with "" leaves the map without an entry for the tab
    // instead of storing an empty path.
    if (*c.file) (*f.browser().local_file_tabs.lock())["btab-1-2"] = c.file;
    EXPECT_EQ(f.op("browser-1", "open_in_docs", "null"), core::Answer::null());
    EXPECT_EQ(f.calls.copy(), c.links);
  }
}

// Gives one "title url" line per bookmark in the order of the walk. Folders add no line, so the
// list can be empty while "bar" and "other" are still there.
std::vector<std::string> bookmark_urls(Browser& b) {
  std::vector<std::pair<std::string, std::string>> pairs;
  flatten_bookmarks(*b.bookmarks.lock(), pairs);
  std::vector<std::string> out;
  for (const auto& [title, url] : pairs) out.push_back(title + " " + url);
  return out;
}

TEST(ChromeBookmarkToggle, AddsToTheBarOrRemovesTheFirstMatch) {
  ChromeFixture f;
  {
    auto bookmarks = f.browser().bookmarks.lock();
    bookmarks->clear();
    // A folder has a child list and no URL, a bookmark the reverse. The list is given here, though
    // empty, because the push_back on the next line needs it to exist.
    Bookmark bar{"bar", "Bar", std::nullopt, std::vector<Bookmark>{}};
    bar.children->push_back({"b1", "One", "https://a.test/", std::nullopt});
    Bookmark other{"other", "Other", std::nullopt, std::vector<Bookmark>{}};
    other.children->push_back({"o1", "Two", "https://a.test/", std::nullopt});
    // Copies the folder, so its children have to be added before this point to reach the tree.
    bookmarks->push_back(bar);
    bookmarks->push_back(other);
  }
  // Both folders hold the same URL. The first toggle removes just "One", as the bar comes first,
  // and the second removes "Two"; while a match remains, a toggle removes and does not add.
  f.op("browser-1", "bookmark_toggle", R"({"url":"https://a.test/"})");
  EXPECT_EQ(bookmark_urls(f.browser()), Lines{"Two https://a.test/"});
  f.op("browser-1", "bookmark_toggle", R"({"url":"https://a.test/"})");
  EXPECT_EQ(bookmark_urls(f.browser()), Lines{});
  f.op("browser-1", "bookmark_toggle", R"({"url":"https://b.test/","title":"B"})");
  f.op("browser-1", "bookmark_toggle", R"({"url":"https://c.test/","title":""})");
  f.op("browser-1", "bookmark_toggle", R"({"url":"ftp://d.test/","title":"D"})");
  EXPECT_EQ(bookmark_urls(f.browser()),
            (Lines{"B https://b.test/", "https://c.test/ https://c.test/"}));
  EXPECT_NE(f.f.text("bookmarks.json").find("https://c.test/"), std::string::npos);
  // Five toggles give five pushes, including the one that refused the ftp address.
  EXPECT_EQ(f.pushes().size(), 5u);
}

TEST(ChromePermAnswer, StoresTheAnswerClearsThePromptAndReloadsOrOpensElsewhere) {
  struct Case {
    const char* window;
    const char* args;
    std::optional<std::string> stored;  // sites["example.com"].perms["camera"]
    Lines host;
    Lines links;
    bool pushed;
  };
  // Only a JSON true allows, so "yes" is stored as "deny" and the tab is not reloaded. An empty
  // site stores nothing, yet the prompt is cleared and the tab reloaded. The kind "drm" is not
  // stored or pushed: the tab's window is refreshed, and the page opens in the default browser if
  // it is a web page, which the new-tab page in btab-1-3 is not.
  const Case cases[] = {
      {"browser-1",
       R"({"site":"example.com","kind":"camera","allow":true})",
       "allow",
       {"clear_tab_prompt btab-1-2", "reload_tab btab-1-2"},
       {},
       true},
      {"browser-1",
       R"({"site":"example.com","kind":"camera","allow":"yes"})",
       "deny",
       {"clear_tab_prompt btab-1-2"},
       {},
       true},
      {"browser-1",
       R"({"site":"","kind":"camera","allow":true})",
       std::nullopt,
       {"clear_tab_prompt btab-1-2", "reload_tab btab-1-2"},
       {},
       true},
      {"browser-1",
       R"({"site":"example.com","kind":"drm","allow":true})",
       std::nullopt,
       {"clear_tab_prompt btab-1-2", "refresh_tab_window btab-1-2"},
       {"open_in_default_browser https://example.com/a"},
       false},
      {"browser-1",
       R"({"site":"example.com","kind":"drm","allow":true,"id":"btab-1-3"})",
       std::nullopt,
       {"clear_tab_prompt btab-1-3", "refresh_tab_window btab-1-3"},
       {},
       false},
      {"browser-9",
       R"({"site":"example.com","kind":"drm","allow":true})",
       std::nullopt,
       {},
       {},
       false},
      // A window that is gone counts as private: its answer is kept for the run only.
      {"browser-9",
       R"({"site":"example.com","kind":"camera","allow":false})",
       std::nullopt,
       {},
       {},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.window) + " " + c.args);
    ChromeFixture f;
    EXPECT_EQ(f.op(c.window, "perm_answer", c.args), core::Answer::null());
    std::optional<std::string> stored;
    {
      auto sites = f.browser().sites.lock();
      // Looks the entry up step by step, so that a missing site or permission reads as none and
      // at() cannot throw.
      if (auto it = sites->find("example.com");
          it != sites->end() && it->second.perms.count("camera"))
        stored = it->second.perms.at("camera");
    }
    EXPECT_EQ(stored, c.stored);
    EXPECT_EQ(f.host.calls, c.host);
    EXPECT_EQ(f.calls.copy(), c.links);
    EXPECT_EQ(f.pushes(), c.pushed ? Lines{c.window} : Lines{});
  }
}

// The answer goes to the calling tab's store: a private window's is kept for the run and never
// reaches "sites.json"; a window that is gone keeps none.
TEST(ChromePermAnswer, TheTabsStoreTakesTheAnswerOfAKnownTab) {
  const struct {
    const char* window;
    bool in_sites;
    bool in_run;
  } cases[] = {
      {"browser-1", true, false},
      {"browser-4", false, true},
      {"browser-9", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.window);
    ChromeFixture f;
    f.op(c.window, "perm_answer", R"({"site":"example.com","kind":"camera","allow":true})");
    const auto camera = [](const std::map<std::string, Site>& sites) {
      auto it = sites.find("example.com");
      return it != sites.end() && it->second.perms.count("camera") &&
             it->second.perms.at("camera") == "allow";
    };
    EXPECT_EQ(camera(*f.browser().sites.lock()), c.in_sites);
    EXPECT_EQ(camera(*f.browser().private_sites.lock()), c.in_run);
    // The saved file must agree with the map in memory, so of the three windows only browser-1 may
    // leave the site's name on disk.
    EXPECT_EQ(f.f.text("sites.json").find("example.com") != std::string::npos, c.in_sites);
  }
}

TEST(ChromeShieldsInfo, AnswersTheSitesShieldsInOrderWithoutAPush) {
  ChromeFixture f;
  {
    Site s;
    s.shields = "aggressive";
    s.scripts_blocked = true;
    s.perms["camera"] = "allow";
    (*f.browser().sites.lock())["example.com"] = s;
    auto windows = f.browser().windows.lock();
    // The counters belong to the tab and not to the site: the answer takes 3 and 2 from
    // browser-1's active tab, while the missing browser-9 answers 0 for both.
    windows->at("browser-1").tabs[0].ads = 3;
    windows->at("browser-1").tabs[0].trackers = 2;
  }
  // "site_level" is the site's own setting and "level" the one in force. With a record both are
  // "aggressive"; for "none.test", which has none, "site_level" is empty and "level" falls back to
  // "standard".
  EXPECT_EQ(f.op("browser-1", "shields_info", R"({"site":"example.com"})"),
            core::Answer::json(R"({"site":"example.com","level":"aggressive",)"
                               R"("site_level":"aggressive","fingerprinting":true,)"
                               R"("cookies":"thirdparty","scripts_blocked":true,"ads":3,)"
                               R"("trackers":2,"lists":"v7","perms":{"camera":"allow"}})"));
  EXPECT_EQ(f.op("browser-9", "shields_info", R"({"site":"none.test"})"),
            core::Answer::json(R"({"site":"none.test","level":"standard","site_level":"",)"
                               R"("fingerprinting":true,"cookies":"thirdparty",)"
                               R"("scripts_blocked":false,"ads":0,"trackers":0,"lists":"v7",)"
                               R"("perms":{}})"));
  EXPECT_EQ(f.pushes(), Lines{});
}

// Builds text whose length in bytes is three times its length in characters, to tell the two ways
// of cutting apart. The 600-character note is 1800 bytes; cut to 500 characters it keeps 1500,
// whereas a cut at 500 bytes would end inside the 167th character and leave broken UTF-8.
std::string devanagari(std::size_t chars) {
  std::string out;
  for (std::size_t i = 0; i < chars; ++i) out += "\xe0\xa4\x95";  // U+0915, three bytes
  return out;
}

TEST(ChromeReport, SendsTheCutNoteWithTheSessionCookieUnlessPrivate) {
  struct Case {
    const char* window;
    std::optional<std::string> cookie;
  };
  const Case cases[] = {
      {"browser-1", "qmk_session=s1"},
      {"browser-4", std::nullopt},
      {"browser-9", std::nullopt},  // a window that is gone counts as private
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.window);
    ChromeFixture f;
    // Counts the reads, so the test shows that for a private or missing window the cookie is not
    // even fetched, beyond not being sent.
    int cookie_reads = 0;
    f.links.cookie_header = [&] {
      ++cookie_reads;
      return std::optional<std::string>("qmk_session=s1");
    };
    // Carries the report back to the test even if it is sent from a pool thread; get() below waits
    // for it. A promise takes one value, so a second report would throw.
    std::promise<std::pair<std::string, std::optional<std::string>>> sent;
    f.links.report = [&](const std::string& body, const std::optional<std::string>& cookie) {
      sent.set_value({body, cookie});
    };
    const std::string note = devanagari(600);
    EXPECT_EQ(
        f.op(c.window, "report", nlohmann::json{{"site", "example.com"}, {"note", note}}.dump()),
        core::Answer::null());
    auto [body, cookie] = sent.get_future().get();
    EXPECT_EQ(cookie, c.cookie);
    // Checked after get() has returned: the cookie is an argument of the report, so it was read
    // before the report was sent.
    EXPECT_EQ(cookie_reads, c.cookie ? 1 : 0);
    // ordered_json keeps the keys as listed, where plain json would sort them, so comparing the
    // dumped text also fixes their order. The version "9.8.7" and the lists' "v7" come from the
    // fixture.
    EXPECT_EQ(body, nlohmann::ordered_json({{"site", "example.com"},
                                            {"level", "standard"},
                                            {"note", devanagari(500)},
                                            {"fingerprinting", true},
                                            {"scripts_blocked", false},
                                            {"app_version", "9.8.7"},
                                            {"os", "linux"},
                                            {"lists", "v7"}})
                        .dump());
    EXPECT_EQ(f.pushes(), Lines{c.window});
  }
}

}  // namespace
}  // namespace qm::browser::testing
