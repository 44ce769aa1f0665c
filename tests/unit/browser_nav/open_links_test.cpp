// Choosing the window and tab for links and local files, and the routes of office files.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "browser/model/labels.h"
#include "browser/navigation/open_links.h"
#include "nav_fixture.h"

namespace qm::browser::testing {
namespace {

// Records every act; tabs and windows it makes appear in the browser record as the real ones do.
class RecordingOpener final : public LinkOpener {
 public:
  // Keeps a reference, so the browser must outlive the opener.
  explicit RecordingOpener(Browser& b) : browser(b) {}

  std::optional<std::string> create_tab(const std::string& window, const std::string& url,
                                        bool activate) override {
    // Recorded before the lookup, so a call for an unknown window shows up too, though it makes no
    // tab.
    calls.push_back("tab " + window + " " + url + (activate ? " active" : ""));
    auto windows = browser.windows.lock();
    auto w = windows->find(window);
    if (w == windows->end()) return std::nullopt;
    Tab t;
    // The number is 100 plus the tabs already there, which keeps it apart from the fixture's own
    // low numbers: a second tab in window 1 becomes btab-1-101, a third btab-1-102.
    t.id = tab_label(w->second.n, 100 + static_cast<std::uint32_t>(w->second.tabs.size()));
    t.url = url;
    w->second.tabs.push_back(t);
    if (activate) w->second.active = t.id;
    return t.id;
  }
  void focus_window(const std::string& window) override { calls.push_back("focus " + window); }
  void open_browser_window_gated(bool is_private, const std::optional<std::string>& url) override {
    calls.push_back(std::string("gated window") + (is_private ? " private " : " ") +
                    url.value_or("-"));
    // The caller gets no label back and can find the new window only through the browser record.
    // With the gate shut the call is still recorded, but no window appears.
    if (gate_open) add_window(is_private, url.value_or("about:blank"));
  }
  // No gate here: can_create alone decides, and the label comes back at once.
  std::optional<std::string> create_browser_window(const std::string& url) override {
    calls.push_back("window " + url);
    if (!can_create) return std::nullopt;
    return add_window(false, url);
  }
  void close_tab(const std::string& tab) override { calls.push_back("close " + tab); }
  // Records the call and leaves the tab's url and title alone, so a change to them in the record
  // comes from the code under test.
  void navigate_tab(const std::string& tab, const std::string& url) override {
    calls.push_back("navigate " + tab + " " + url);
  }
  void push_chrome_state(const std::string& window) override { calls.push_back("push " + window); }
  void open_local_file_gated(const std::vector<std::string>& paths) override {
    calls.push_back("documents " + paths.at(0));
  }
  void open_url_in_browser_gated(const std::string& url) override {
    // A shut gate ends here with signin; an open one goes on into the real routine with this same
    // opener, whose further calls are recorded in turn.
    if (!gate_open) {
      calls.push_back("signin");
      return;
    }
    open_url_in_browser(browser, *this, url);
  }
  void open_local_file_in_browser_gated(const std::string& path) override {
    if (!gate_open) {
      calls.push_back("signin");
      return;
    }
    open_local_file_in_browser(browser, *this, path, std::nullopt);
  }

  std::string add_window(bool is_private, const std::string& url) {
    // Numbered 50 plus the windows present: with one window there, the new one is browser-51 and
    // its first tab btab-51-52. The lock taken for the count ends with this statement and is taken
    // again for the insertion.
    const std::uint32_t n = 50 + static_cast<std::uint32_t>(browser.windows.lock()->size());
    BrowserWindow w = window_with(n, {url});
    w.is_private = is_private;
    w.active = w.tabs.front().id;
    (*browser.windows.lock())[window_label(n)] = w;
    return window_label(n);
  }

  Browser& browser;
  bool gate_open = true;
  bool can_create = true;
  std::vector<std::string> calls;
};

class OpenLinksTest : public ::testing::Test {
 protected:
  // Replaces the whole window record. The lock is held just for this call, so the code under test
  // can take it afterwards.
  void windows(std::vector<std::pair<std::string, BrowserWindow>> list) {
    auto w = nav.state->windows.lock();
    w->clear();
    for (auto& [label, win] : list) (*w)[label] = win;
  }
  static BrowserWindow plain(std::uint32_t n, std::vector<std::string> urls = {"https://x.test/"}) {
    return window_with(n, urls);
  }
  static BrowserWindow priv(std::uint32_t n) {
    BrowserWindow w = window_with(n, {"https://p.test/"});
    w.is_private = true;
    return w;
  }
  NavFixture nav;
  // Must stay declared after nav, whose state it refers to.
  RecordingOpener opener{*nav.state};
};

// Labels compare as text: browser-2 beats browser-10 because 2 is greater than 1 at the first
// character that differs. The winner is listed first in one row and last in the next, so the order
// of insertion does not decide. Without a normal window, a new one is asked for through the gate.
TEST_F(OpenLinksTest, LinksGoToTheWindowWithTheGreatestLabel) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, BrowserWindow>> windows;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"2 and 10: byte order picks 2",
       {{"browser-2", plain(2)}, {"browser-10", plain(10)}},
       {"tab browser-2 https://l.test/ active", "focus browser-2"}},
      {"9 over 10",
       {{"browser-10", plain(10)}, {"browser-9", plain(9)}},
       {"tab browser-9 https://l.test/ active", "focus browser-9"}},
      {"private windows are passed over",
       {{"browser-3", plain(3)}, {"browser-7", priv(7)}},
       {"tab browser-3 https://l.test/ active", "focus browser-3"}},
      {"only a private window", {{"browser-7", priv(7)}}, {"gated window https://l.test/"}},
      {"no window", {}, {"gated window https://l.test/"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    windows(c.windows);
    // One opener serves the whole table, so the calls of the row before must go first.
    opener.calls.clear();
    open_url_in_browser(*nav.state, opener, "https://l.test/");
    EXPECT_EQ(opener.calls, c.calls);
  }
}

// A file the browser can show goes to its source tab, else to a window's single blank tab, else to
// a new tab; without a normal window one is made first. An office file is handed to the documents
// instead, and no tab is remembered as showing it.
TEST_F(OpenLinksTest, LocalFilesFindTheirTabAndOfficeFilesTheDocuments) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, BrowserWindow>> windows;
    std::string path;
    std::optional<std::string> source;
    std::vector<std::string> calls;
    std::optional<std::string> file_tab;  // the tab now remembered for the path
  };
  // In the first row the space becomes %20 in the URL, while the path is remembered as given. In
  // the third, about:blank stands beside a second tab and is not reused; the new tab gets 100 + 2
  // = 102 and opens blank before it is navigated. In the fourth, the private window is passed over
  // but still counts for the number, 50 + 1 = 51.
  const Case cases[] = {
      {"a PDF from a tab's link shows in that tab",
       {{"browser-1", plain(1)}},
       "/home/u/a b.pdf",
       "btab-1-2",
       {"navigate btab-1-2 file:///home/u/a%20b.pdf", "push browser-1"},
       "btab-1-2"},
      {"an image reuses the window's one blank tab",
       {{"browser-1", plain(1, {"about:blank"})}},
       "/img/x.png",
       std::nullopt,
       {"focus browser-1", "navigate btab-1-2 file:///img/x.png", "push browser-1"},
       "btab-1-2"},
      {"a window with other tabs gets a new one",
       {{"browser-1", plain(1, {"about:blank", "https://y.test/"})}},
       "/img/x.png",
       std::nullopt,
       {"tab browser-1 about:blank active", "focus browser-1",
        "navigate btab-1-102 file:///img/x.png", "push browser-1"},
       "btab-1-102"},
      {"no normal window: one is made without the gate",
       {{"browser-7", priv(7)}},
       "/img/x.png",
       std::nullopt,
       {"window about:blank", "focus browser-51", "navigate btab-51-52 file:///img/x.png",
        "push browser-51"},
       "btab-51-52"},
      {"an office file from a file tab goes to the documents, the tab waiting",
       {{"browser-1", plain(1, {"file:///home/u/r.docx"})}},
       "/home/u/r.docx",
       "btab-1-2",
       {"documents /home/u/r.docx"},
       std::nullopt},
      {"an upper-case office extension counts",
       {{"browser-1", plain(1, {"about:blank"})}},
       "/home/u/T.XLSX",
       "btab-1-2",
       {"documents /home/u/T.XLSX"},
       std::nullopt},
      {"a web page linking an office file keeps its tab",
       {{"browser-1", plain(1)}},
       "/home/u/r.odt",
       "btab-1-2",
       {"documents /home/u/r.odt"},
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    windows(c.windows);
    // windows() resets just the windows; file tabs remembered by an earlier row have to be cleared
    // here.
    nav.state->local_file_tabs.lock()->clear();
    opener.calls.clear();
    open_file_target(*nav.state, opener, c.path, c.source);
    EXPECT_EQ(opener.calls, c.calls);
    const auto files = nav.state->local_file_tabs.copy();
    if (c.file_tab) {
      // The map goes from tab label to plain path; at() throws, and so fails the test, when the
      // tab is missing.
      EXPECT_EQ(files.at(*c.file_tab), c.path);
      const Tab t = nav.tab(*c.file_tab);
      // The opener's navigate_tab changes no tab, so this title and the URL checked next were
      // written into the record by the opening code itself.
      EXPECT_EQ(t.title, std::filesystem::path(c.path).filename().string());
      EXPECT_TRUE(t.url.starts_with("file:///"));
    } else {
      // An office file must not be remembered as shown in a tab, even when it came from one.
      EXPECT_TRUE(files.empty());
    }
  }
}

// The tab an office file came from closes only once a document window shows the file.
TEST_F(OpenLinksTest, AnOfficeFilesTabClosesOnlyOnceADocumentWindowShowsIt) {
  struct Case {
    const char* name;
    std::string source_url;
    bool shown;
    std::string url_meanwhile;  // what the tab shows when the documents answer; "" the same
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"shown: the file tab closes", "file:///home/u/r.docx", true, "", {"close btab-1-2"}},
      {"shown: a blank tab closes", "about:blank", true, "", {"close btab-1-2"}},
      {"failed: the tab stays beside the dialog", "file:///home/u/r.docx", false, "", {}},
      {"shown after the tab went elsewhere: it stays", "about:blank", true, "https://w.test/", {}},
      {"a web page's tab never waits", "https://x.test/", true, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    windows({{"browser-1", plain(1, {c.source_url})}});
    nav.state->doc_source_tabs.lock()->clear();
    opener.calls.clear();
    // Opening just hands the file over. The tab may not close yet, since the documents have not
    // answered.
    open_file_target(*nav.state, opener, "/home/u/r.docx", "btab-1-2");
    ASSERT_EQ(opener.calls, std::vector<std::string>{"documents /home/u/r.docx"});
    opener.calls.clear();
    // Moves the tab to another page after the handover, to show that its URL is looked at again
    // when the answer comes.
    if (!c.url_meanwhile.empty())
      nav.state->windows.lock()->at("browser-1").tabs.front().url = c.url_meanwhile;
    // An answer for another path must leave the waiting tab in place, or the answer for the right
    // path could no longer close it.
    document_open_settled(*nav.state, opener, "/home/u/other.docx", true);
    EXPECT_TRUE(opener.calls.empty()) << "another file's answer";
    document_open_settled(*nav.state, opener, "/home/u/r.docx", c.shown);
    EXPECT_EQ(opener.calls, c.calls);
    // The first answer uses up the waiting entry, also when it reports a failure or the tab stays
    // open.
    EXPECT_TRUE(nav.state->doc_source_tabs.lock()->empty());
    opener.calls.clear();
    document_open_settled(*nav.state, opener, "/home/u/r.docx", true);
    EXPECT_TRUE(opener.calls.empty()) << "a second answer closes nothing";
  }
}

TEST_F(OpenLinksTest, TheSessionGateStandsBeforeLinksAndFilesFromOutside) {
  windows({{"browser-1", plain(1, {"about:blank"})}});
  // Both calls below come without a source tab, so they stop at the gate before a window or tab is
  // touched.
  opener.gate_open = false;
  open_file_target(*nav.state, opener, "/img/x.png", std::nullopt);
  request_open_url(*nav.state, opener, "https://l.test/");
  // The outer parentheses keep the macro from splitting the braced list at its comma.
  EXPECT_EQ(opener.calls, (std::vector<std::string>{"signin", "signin"}));
  opener.gate_open = true;
  opener.calls.clear();
  request_open_url(*nav.state, opener, "https://l.test/");
  EXPECT_EQ(opener.calls,
            (std::vector<std::string>{"tab browser-1 https://l.test/ active", "focus browser-1"}));
  opener.gate_open = false;
  // The file refused earlier left no entry, so the one found below must come from the next open.
  EXPECT_TRUE(nav.state->local_file_tabs.copy().empty());
  // A source tab is the person's act inside the browser: no gate.
  open_file_target(*nav.state, opener, "/img/x.png", "btab-1-2");
  EXPECT_EQ(nav.state->local_file_tabs.copy().at("btab-1-2"), "/img/x.png");

  // No window can be had: nothing shows.
  windows({});
  // With the gate open, the missing window below is due to can_create alone.
  opener.gate_open = true;
  opener.can_create = false;
  opener.calls.clear();
  open_local_file_in_browser(*nav.state, opener, "/img/x.png", std::nullopt);
  // The attempt is the one act recorded: no focus, navigation or push may follow when there is no
  // window.
  EXPECT_EQ(opener.calls, std::vector<std::string>{"window about:blank"});
}

// The page must not land in a window of the other privacy, and the returned label names the tab it
// opened in.
TEST_F(OpenLinksTest, TestTabsUseAWindowOfTheirPrivacyOrOpenOne) {
  windows({{"browser-1", plain(1)}});
  // One tab is there already, so the new one is 100 + 1 = 101.
  EXPECT_EQ(open_test_tab(*nav.state, opener, "https://t.test/", false), "btab-1-101");
  // browser-1 is not private, so a private window is asked for. The opener returns no label for
  // it, so the tab has to be found in the record: window 50 + 1 = 51, first tab 52.
  EXPECT_EQ(open_test_tab(*nav.state, opener, "https://t.test/", true), "btab-51-52");
  EXPECT_EQ(opener.calls.back(), "gated window private https://t.test/");
  // With the gate shut and no windows left, the request adds nothing to the record and there is no
  // tab to return.
  opener.gate_open = false;
  windows({});
  EXPECT_EQ(open_test_tab(*nav.state, opener, "https://t.test/", true), std::nullopt);
}

}  // namespace
}  // namespace qm::browser::testing
