/*
 * Checks how a saved session is read and when it is reopened. The first tests give JSON text to
 * session_restore_plan and compare the windows it plans, including for damaged input. The later
 * ones call open_browser_window with a FakeOpener that builds windows and tabs directly in the
 * browser's records, so the outcome can be read back with seen. The flag session_restored links
 * these calls: the first open that is not private sets it, and later opens then leave the file
 * alone.
 */
#include "browser/session/session_restore.h"

#include <gtest/gtest.h>

#include <set>

#include "../browser/browser_fixture.h"
#include "browser/model/browser.h"
#include "browser/model/labels.h"
#include "browser/omnibox/local_input_search.h"
#include "browser/pages/internal_pages.h"
#include "build_settings.h"

namespace qm::browser {
namespace {

using testing::BrowserFixture;
using Tabs = std::vector<RestoreWindow::Tab>;

// Uses the real check for searches of local input, so the table can show that such a search is not
// reopened.
const SessionUrlTests kLocalSearch{
    [](const std::string& url) { return is_local_input_search(url); },
    [](const util::Url& url) { return internal_page_of_url(url).has_value(); }};

// active is pasted in as raw JSON, which lets a row pass -1, 1.5 or a quoted "1". The addresses
// are not escaped either, so they must not contain quotes or backslashes.
std::string window_entry(int n, const std::vector<std::string>& urls, std::string active = "0") {
  std::string tabs;
  for (const std::string& url : urls) {
    if (!tabs.empty()) tabs += ",";
    tabs += R"({"pinned":false,"url":")" + url + R"("})";
  }
  return R"({"active":)" + active + R"(,"n":)" + std::to_string(n) + R"(,"tabs":[)" + tabs + "]}";
}

// Entries are joined as they are, so a row can slip in one that is not a window, such as "[]".
std::string session_of(const std::vector<std::string>& entries) {
  std::string list;
  for (const std::string& e : entries) list += (list.empty() ? "" : ",") + e;
  return R"({"saved":1,"windows":[)" + list + "]}";
}

// An expected window without pinned tabs; active is a place among the tabs that come back, not
// among those in the file.
RestoreWindow plain(const std::vector<std::string>& urls, std::size_t active = 0) {
  RestoreWindow w;
  for (const std::string& url : urls) w.tabs.push_back({url, false});
  w.active = active;
  return w;
}

// Counts from 0, so 100 addresses end in 99 and the first 80 end in 79.
std::vector<std::string> numbered(const std::string& prefix, int count) {
  std::vector<std::string> urls;
  for (int i = 0; i < count; ++i) urls.push_back(prefix + std::to_string(i));
  return urls;
}

TEST(SessionRestorePlan, Table) {
  const std::string settings = internal_page_address("settings");
  // The query decodes to the path /home/u/a.txt, which makes this address a search for a local
  // path.
  const std::string search =
      std::string("https://") + build::kGoogleSearchHost + "/search?q=%2Fhome%2Fu%2Fa.txt";
  std::vector<std::string> ten;
  // The numbers are out of order, so taking the first eight entries of the file would give the
  // wrong windows.
  for (int n : {10, 3, 7, 1, 9, 2, 8, 4, 6, 5}) {
    ten.push_back(window_entry(n, {"https://w.test/" + std::to_string(n)}));
  }
  std::vector<RestoreWindow> lowest_eight;
  for (int n = 1; n <= 8; ++n)
    lowest_eight.push_back(plain({"https://w.test/" + std::to_string(n)}));
  // The first entry is no object, reads as n 0 and takes one of the eight places. Windows 1 to 7
  // fill the rest and window 8 is cut, hence seven results and not eight.
  std::vector<std::string> zero_first = {"[]"};
  for (int n = 1; n <= 8; ++n) zero_first.push_back(window_entry(n, {"https://z.test/"}));

  struct Case {
    std::string name;
    std::string text;
    // Active places are shifted when tabs drop out. For about:blank, a, b with active 2 the active
    // tab is b, now at place 1. Entries of the wrong type are removed before places are counted:
    // in {"url":5}, "x", a, b, c the active place 1 already means b. Text that cannot be used as a
    // session gives an empty list, not an error.
    std::vector<RestoreWindow> want;
  } cases[] = {
      {"windows come back ordered by n",
       session_of({window_entry(5, {"https://five.test/"}), window_entry(2, {"https://two.test/"}),
                   window_entry(9, {"https://nine.test/"})}),
       {plain({"https://two.test/"}), plain({"https://five.test/"}),
        plain({"https://nine.test/"})}},
      {"a window of 100 tabs comes back with its first 80",
       session_of({window_entry(1, numbered("https://t.test/", 100))}),
       {plain(numbered("https://t.test/", 80))}},
      {"ten windows: the eight lowest", session_of(ten), lowest_eight},
      {"an entry that is no object sorts as 0 and still counts", session_of(zero_first),
       std::vector<RestoreWindow>(7, plain({"https://z.test/"}))},
      {"blank and data pages stay closed; an active one leaves the first tab active",
       session_of({window_entry(1, {"about:blank", "https://a.test/", "data:text/plain,x"}, "2"),
                   window_entry(2, {"about:blank", "https://a.test/", "https://b.test/"}, "2")}),
       {plain({"https://a.test/"}, 0), plain({"https://a.test/", "https://b.test/"}, 1)}},
      {"internal pages come back, also with a query; other names and searches of paths do not",
       session_of({window_entry(1, {settings + "?x=1", internal_page_address("Settings"), search,
                                    "http", "htt", "ftp://a.test/"})}),
       {plain({settings + "?x=1", "http"})}},
      {"a window with nothing to reopen is passed over",
       session_of({window_entry(1, {"about:blank"}), R"({"n":2})", R"({"n":3,"tabs":{}})",
                   window_entry(4, {"https://four.test/"})}),
       {plain({"https://four.test/"})}},
      {"active -1, 1.5 and text read as 0",
       session_of({window_entry(1, {"https://a.test/", "https://b.test/"}, "-1"),
                   window_entry(2, {"https://a.test/", "https://b.test/"}, "1.5"),
                   window_entry(3, {"https://a.test/", "https://b.test/"}, "\"1\"")}),
       std::vector<RestoreWindow>(3, plain({"https://a.test/", "https://b.test/"}))},
      {"tabs of the wrong type are skipped and do not count as places",
       session_of(
           {R"({"active":1,"n":1,"tabs":[{"url":5},"x",{"url":"https://a.test/"},)"
            R"({"url":"https://b.test/","pinned":true},{"url":"https://c.test/","pinned":"yes"}]})"}),
       {{Tabs{{"https://a.test/", false}, {"https://b.test/", true}, {"https://c.test/", false}},
         1}}},
      {"n of the wrong type counts as 0, keeping file order among equals",
       session_of({window_entry(1, {"https://one.test/"}),
                   R"({"n":-4,"tabs":[{"url":"https://minus.test/"}]})",
                   R"({"n":"3","tabs":[{"url":"https://text.test/"}]})",
                   R"({"n":2.5,"tabs":[{"url":"https://half.test/"}]})"}),
       {plain({"https://minus.test/"}), plain({"https://text.test/"}),
        plain({"https://half.test/"}), plain({"https://one.test/"})}},
      {"not JSON", "{\"windows\":[", {}},
      {"text after the value", session_of({window_entry(1, {"https://a.test/"})}) + "x", {}},
      {"a member given twice",
       R"({"windows":[],"windows":[{"n":1,"tabs":[{"url":"https://a.test/"}]}]})",
       {}},
      {"no windows member", R"({"saved":1})", {}},
      {"windows that is no array", R"({"windows":{"n":1}})", {}},
      {"an empty windows list", R"({"windows":[]})", {}},
      {"an array at the top", R"([{"n":1,"tabs":[{"url":"https://a.test/"}]}])", {}},
      {"empty text", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(session_restore_plan(c.text, kLocalSearch), c.want);
  }
}

// The limit counts the tabs kept, not the tabs looked at: all 120 are examined although only the
// 60 at odd places can be reopened.
TEST(SessionRestorePlan, RestorableTabsStopAtTheLimit) {
  std::vector<SavedTab> saved;
  for (std::size_t i = 0; i < 120; ++i) {
    // The third member is the tab's place in the saved list. It is kept through the filter, so an
    // active place can still be matched afterwards.
    saved.push_back({i % 2 ? "https://t.test/" + std::to_string(i) : "about:blank", false, i});
  }
  const auto kept = restorable_session_tabs(saved, kLocalSearch);
  ASSERT_EQ(kept.size(), 60u);
  EXPECT_EQ(kept.front().position, 1u);
  EXPECT_EQ(kept.back().position, 119u);
  // Adds 120 more tabs that can be reopened. That makes 180, well over the limit, so the result
  // has to stop at kMaxSessionTabs.
  saved.resize(240, {"https://more.test/", false, 0});
  EXPECT_EQ(restorable_session_tabs(saved, kLocalSearch).size(), kMaxSessionTabs);
}

// Plays the windows and tabs on the records, as the browser does; can be told to fail.
class FakeOpener final : public SessionOpener {
 public:
  // Keeps a reference only, so the browser has to outlive the opener.
  explicit FakeOpener(Browser& b) : b_(b) {}

  std::optional<std::string> open_window(bool is_private,
                                         const std::optional<std::string>& url) override {
    // Noted before the failure check, so the list also shows requests that produced no window.
    opened.push_back({is_private, url});
    // Fails before a number is taken. Windows and tabs draw from one counter, so a failed one
    // leaves no gap in the labels the tests expect.
    if (url && failing.contains(*url)) return std::nullopt;
    const std::uint32_t n = new_label_number(b_);
    BrowserWindow w;
    w.n = n;
    w.is_private = is_private;
    const std::string label = window_label(n);
    b_.windows.lock()->emplace(label, w);
    // A window opened without an address gets a tab with the plain text "newtab", which the tests
    // use to recognise a blank window. add_tab takes the windows lock itself, so no lock is held
    // across this call.
    if (const auto tab = add_tab(label, url.value_or("newtab"))) {
      // The first tab is active from the start without a call to activate_tab, so it does not
      // appear in activated.
      b_.windows.lock()->at(label).active = tab;
    }
    return label;
  }
  // Adds at the end and leaves the active tab as it was; choosing it is a separate call to
  // activate_tab. The window must exist, since at throws for an unknown label.
  std::optional<std::string> add_tab(const std::string& window, const std::string& url) override {
    if (failing.contains(url)) return std::nullopt;
    auto windows = b_.windows.lock();
    BrowserWindow& w = windows->at(window);
    Tab t;
    t.id = tab_label(w.n, new_label_number(b_));
    t.url = url;
    w.tabs.push_back(t);
    return t.id;
  }
  void activate_tab(const std::string& window, const std::string& tab) override {
    activated.push_back(tab);
    b_.windows.lock()->at(window).active = tab;
  }

  // Each request as (is_private, url), in the order made.
  std::vector<std::pair<bool, std::optional<std::string>>> opened;
  std::vector<std::string> activated;
  std::set<std::string> failing;  // URLs whose window or tab cannot be made

 private:
  Browser& b_;
};

// The windows as (url, pinned) of each tab, with the active tab's url, by window label.
struct Seen {
  std::vector<std::pair<std::string, bool>> tabs;
  // Stays empty when the window's active id matches none of its tabs.
  std::string active;
  friend bool operator==(const Seen&, const Seen&) = default;
};
// Copies the records into plain values keyed by label. Ids are left out, so the comparisons do not
// depend on tab numbers.
std::map<std::string, Seen> seen(Browser& b) {
  std::map<std::string, Seen> out;
  for (const auto& [label, w] : *b.windows.lock()) {
    Seen s;
    for (const Tab& t : w.tabs) {
      s.tabs.push_back({t.url, t.pinned});
      if (w.active == t.id) s.active = t.url;
    }
    out[label] = s;
  }
  return out;
}

class OpenBrowserWindow : public ::testing::Test {
 protected:
  // The browser already exists when a test calls this, which works because the file is read by
  // open_browser_window and not when the browser is built.
  void save(const std::string& text) { f.put("session.json", text); }
  // The order of these three members matters: b is built from f and opener from b, and they are
  // destroyed in reverse.
  BrowserFixture f;
  Browser b{f.env()};
  FakeOpener opener{b};
};

TEST_F(OpenBrowserWindow, FirstPlainOpenRestoresOnceWithPinsAndActiveTab) {
  // The file lists n 7 before n 3, but n 3 is opened first. Saved numbers are not reused: the
  // first window becomes browser-1 with tab 2, the second browser-3 with tabs 4, 5 and 6.
  save(session_of(
      {R"({"active":2,"n":7,"tabs":[{"pinned":true,"url":"https://p.test/"},)"
       R"({"pinned":false,"url":"https://a.test/"},{"pinned":false,"url":"https://b.test/"}]})",
       window_entry(3, {"https://first.test/"})}));
  open_browser_window(b, opener, false, std::nullopt);
  EXPECT_TRUE(b.session_restored);
  EXPECT_EQ(
      seen(b),
      (std::map<std::string, Seen>{
          {"browser-1", {{{"https://first.test/", false}}, "https://first.test/"}},
          {"browser-3",
           {{{"https://p.test/", true}, {"https://a.test/", false}, {"https://b.test/", false}},
            "https://b.test/"}}}));
  // One activation only: the third tab of browser-3. The single tab of browser-1 was active
  // already.
  EXPECT_EQ(opener.activated, std::vector<std::string>{"btab-3-6"});
  // One push for each restored window, not one for each tab.
  EXPECT_EQ(f.calls->pushes, (std::vector<std::string>{"browser-1", "browser-3"}));

  // Later plain opens make blank windows, also once every window is gone.
  b.windows.lock()->clear();
  open_browser_window(b, opener, false, std::nullopt);
  // The session file still exists at this point; the flag alone keeps it from being restored
  // again.
  EXPECT_EQ(opener.opened.back(), std::pair(false, std::optional<std::string>()));
  EXPECT_EQ(b.windows.lock()->size(), 1u);
}

TEST_F(OpenBrowserWindow, TabsThatCannotBeMadeMoveNoPinOrChoice) {
  // Pins and the active place have to follow the tabs themselves. broken.test at place 1 fails, so
  // c.test moves from place 2 to 1 and must still be active, and d.test must keep its pin.
  save(session_of({R"({"active":2,"n":1,"tabs":[{"url":"https://a.test/"},)"
                   R"({"pinned":true,"url":"https://broken.test/"},{"url":"https://c.test/"},)"
                   R"({"pinned":true,"url":"https://d.test/"}]})",
                   window_entry(2, {"https://nowindow.test/", "https://lost.test/"}),
                   window_entry(3, {"https://own.test/", "https://own2.test/"})}));
  // nowindow.test is the first tab of its window, so that whole window is given up and lost.test
  // does not appear. The first window used numbers 1 to 4, so the third becomes browser-5.
  opener.failing = {"https://broken.test/", "https://nowindow.test/"};
  open_browser_window(b, opener, false, std::nullopt);
  EXPECT_EQ(
      seen(b),
      (std::map<std::string, Seen>{
          {"browser-1",
           {{{"https://a.test/", false}, {"https://c.test/", false}, {"https://d.test/", true}},
            "https://c.test/"}},
          {"browser-5",
           {{{"https://own.test/", false}, {"https://own2.test/", false}}, "https://own.test/"}}}));
}

TEST_F(OpenBrowserWindow, BlankWindowWhenNothingRestores) {
  struct Case {
    std::string name;
    // No value means that no session file is put in place.
    std::optional<std::string> file;
    std::set<std::string> failing;
  } cases[] = {
      {"no session file", std::nullopt, {}},
      {"not JSON", "nope", {}},
      {"nothing to reopen", session_of({window_entry(1, {"about:blank", "data:,x"})}), {}},
      {"no window could be made",
       session_of({window_entry(1, {"https://a.test/"})}),
       {"https://a.test/"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The flag stays set once used, so each row needs its own browser instead of the one in the
    // fixture.
    BrowserFixture fx;
    if (c.file) fx.put("session.json", *c.file);
    Browser br(fx.env());
    FakeOpener op(br);
    op.failing = c.failing;
    open_browser_window(br, op, false, std::nullopt);
    // Only the last request is checked, because in the row where a window fails the attempt to
    // restore it comes first.
    EXPECT_EQ(op.opened.back(), std::pair(false, std::optional<std::string>()));
    // An attempt that brought nothing back uses the restore up as well.
    EXPECT_TRUE(br.session_restored);
    // Counts the blank windows over all records, so a second one would be noticed.
    std::size_t blank = 0;
    for (const auto& [label, s] : seen(br)) blank += s.active == "newtab";
    EXPECT_EQ(blank, 1u);
  }
}

// Private windows are never saved: they neither use the restore up nor hold it back.
TEST_F(OpenBrowserWindow, PrivateWindowsLeaveTheRestoreToTheFirstPlainOpen) {
  save(session_of({window_entry(1, {"https://saved.test/"})}));
  open_browser_window(b, opener, true, std::nullopt);
  open_browser_window(b, opener, true, "https://private.test/");
  // The saved session is still waiting after two private opens, one blank and one with an address.
  EXPECT_FALSE(b.session_restored);
  open_browser_window(b, opener, false, std::nullopt);
  EXPECT_TRUE(b.session_restored);
  // Windows are listed by label: browser-1, browser-3 and browser-5. With single digits that is
  // also the order they were opened in.
  std::vector<std::string> actives;
  for (const auto& [label, s] : seen(b)) actives.push_back(s.active);
  EXPECT_EQ(actives,
            (std::vector<std::string>{"newtab", "https://private.test/", "https://saved.test/"}));
}

// A link as the first open of a run: the saved windows come back, and the link opens where links
// go (a new active tab of the latest plain window), so the next save keeps them.
TEST_F(OpenBrowserWindow, FirstOpenWithALinkRestoresThenOpensTheLinkAsATab) {
  save(session_of({window_entry(1, {"https://saved.test/"}),
                   window_entry(2, {"https://two.test/", "https://three.test/"})}));
  // The saved windows take the numbers 1 to 5, so the last plain window is browser-3 and the link
  // becomes its third tab.
  open_browser_window(b, opener, false, "https://link.test/");
  EXPECT_TRUE(b.session_restored);
  EXPECT_EQ(seen(b), (std::map<std::string, Seen>{
                         {"browser-1", {{{"https://saved.test/", false}}, "https://saved.test/"}},
                         {"browser-3",
                          {{{"https://two.test/", false},
                            {"https://three.test/", false},
                            {"https://link.test/", false}},
                           "https://link.test/"}}}));
  // browser-3 is pushed twice, once for its restore and once for the link added to it.
  EXPECT_EQ(f.calls->pushes, (std::vector<std::string>{"browser-1", "browser-3", "browser-3"}));

  // Used up: later opens make blank windows, also once every window is gone.
  b.windows.lock()->clear();
  open_browser_window(b, opener, false, std::nullopt);
  for (const auto& [label, s] : seen(b)) EXPECT_EQ(s.active, "newtab");
}

TEST_F(OpenBrowserWindow, ALinkWithNothingToRestoreOpensItsOwnWindow) {
  open_browser_window(b, opener, false, "https://link.test/");
  EXPECT_TRUE(b.session_restored);
  // Exactly one request: the link gets a window of its own and no blank window is opened before
  // it.
  EXPECT_EQ(
      opener.opened,
      (std::vector<std::pair<bool, std::optional<std::string>>>{{false, "https://link.test/"}}));
}

TEST_F(OpenBrowserWindow, OpensBesideAPlainWindowUseTheRestoreUp) {
  // Run once without an address and once with a link, as both kinds of open must use the restore
  // up.
  for (const std::optional<std::string>& url :
       {std::optional<std::string>(), std::optional<std::string>("https://link.test/")}) {
    BrowserFixture fx;
    fx.put("session.json", session_of({window_entry(1, {"https://saved.test/"})}));
    Browser br(fx.env());
    FakeOpener op(br);
    // Put straight into the records, not through the opener, so it stands for a window that was
    // open before and does not show in op.opened.
    br.windows.lock()->emplace("browser-40", testing::window_with(40, {"https://open.test/"}));
    open_browser_window(br, op, false, url);
    EXPECT_TRUE(br.session_restored);
    // The saved window is not reopened, and the link gets its own window here instead of a tab in
    // browser-40.
    EXPECT_EQ(op.opened, (std::vector<std::pair<bool, std::optional<std::string>>>{{false, url}}));
  }
}

}  // namespace
}  // namespace qm::browser
