// Page loads, visits, progress watches, new windows and permission requests of tabs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "browser/navigation/new_window.h"
#include "browser/navigation/tab_events.h"
#include "nav_fixture.h"
#include "platform/fake/fake_opener.h"

namespace qm::browser::testing {
namespace {

using platform::PermissionAnswer;
using platform::PermissionKind;
using platform::Size;

// Drives what the browser does when a tab reports a page load, asks for a new window or requests a
// permission. The tests call the handlers directly with labels of the fixture's tabs and then read
// the shared state: windows, history, stored site answers. Two callbacks only log the labels they
// get, which shows when a window is redrawn and when a progress watch begins. Load events come in
// pairs, started and then finished or failed, and the history depends on that order.
class TabEventsTest : public ::testing::Test {
 protected:
  // The callbacks write to the fixture's lists, so several environments made in one test share the
  // same state and logs.
  TabEventEnv env() {
    return TabEventEnv{*nav.state, [this](const std::string& t) { nav.refreshed.push_back(t); },
                       [this](const std::string& t) { tracked.push_back(t); }};
  }
  // A complete load as the engine reports it. The failure test sends the phases one by one
  // instead, because there they do not match up.
  void load(const std::string& tab, const std::string& url) {
    TabEventEnv e = env();
    on_tab_page_load(e, tab, PageLoadPhase::started, url);
    on_tab_page_load(e, tab, PageLoadPhase::finished, url);
  }
  std::vector<Visit> history() { return nav.state->history.copy(); }

  NavFixture nav;
  std::vector<std::string> tracked;
};

TEST_F(TabEventsTest, PageLoadsKeepTheTabAndRecordOnlyNormalWebVisits) {
  struct Case {
    const char* name;
    const char* tab;
    std::string url;
    bool visit;
    bool tracked;
  };
  // A visit and a progress watch are separate: a private tab and a tab that is gone are both
  // watched, but neither is recorded. Pages that are not http or https get neither.
  const Case cases[] = {
      {"web page", "btab-1-2", "https://a.test/", true, true},
      {"plain http page", "btab-1-2", "http://b.test/", true, true},
      {"private window", "btab-4-5", "https://a.test/private", false, true},
      {"about:blank", "btab-1-2", "about:blank", false, false},
      {"data page", "btab-1-2", "data:text/html,x", false, false},
      {"internal page", "btab-1-3", "qmapp://localhost/browser/history.html", false, false},
      {"tab that is gone", "btab-1-77", "https://gone.test/", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nav.state->history.lock()->clear();
    tracked.clear();
    nav.refreshed.clear();
    TabEventEnv e = env();
    // For a label that is gone, the lookup gives a tab with another id, which is how the case is
    // told apart.
    const bool exists = nav.tab(c.tab).id == c.tab;
    for (auto& [_, w] : *nav.state->windows.lock()) {
      // Cleared in all windows, so that a loading tab after the start can only come from this
      // case's event.
      for (Tab& t : w.tabs) t.loading = false;
    }
    on_tab_page_load(e, c.tab, PageLoadPhase::started, c.url);
    EXPECT_EQ(exists && nav.tab(c.tab).loading, exists);
    on_tab_page_load(e, c.tab, PageLoadPhase::finished, c.url);
    if (exists) {
      EXPECT_FALSE(nav.tab(c.tab).loading);
      EXPECT_EQ(nav.tab(c.tab).url, c.url);
    }
    EXPECT_EQ(history().size(), c.visit ? 1u : 0u);
    EXPECT_EQ(tracked.size(), c.tracked ? 1u : 0u);
    // One refresh for each phase, even for the tab that is gone.
    EXPECT_EQ(nav.refreshed, (std::vector<std::string>{c.tab, c.tab}));
  }
  // An internal page clears the title the tab had.
  nav.state->windows.lock()->at("browser-1").tabs[1].title = "Old";
  // The title is checked after an internal page loads because no page title is given here; "Old"
  // would otherwise stay beside the new address.
  load("btab-1-3", "qmapp://localhost/browser/settings.html");
  EXPECT_EQ(nav.tab("btab-1-3").title, "");
  EXPECT_EQ(nav.tab("btab-1-3").url, "qmapp://localhost/browser/settings.html");
}

// A failed load, then the engine's error page at its address: no visit, and the page before
// keeps its stamp; a later load of the address counts again.
TEST_F(TabEventsTest, AFailedLoadAndItsErrorPageRecordNoVisit) {
  nav.state->history.lock()->clear();
  load("btab-1-2", "https://a.test/");
  // Taken after one good load, so the later comparison also covers the count and time of a.test.
  const std::vector<Visit> before = history();
  TabEventEnv e = env();
  on_tab_page_load(e, "btab-1-2", PageLoadPhase::started, "https://down.test/");
  on_tab_page_load(e, "btab-1-2", PageLoadPhase::failed, "https://down.test/");
  // A late finish of the earlier page, after the failure of the new one. It must not move the tab
  // back to a.test or count as a visit.
  on_tab_page_load(e, "btab-1-2", PageLoadPhase::finished, "https://a.test/");
  EXPECT_EQ(nav.tab("btab-1-2").url, "https://down.test/");
  EXPECT_FALSE(nav.tab("btab-1-2").loading);
  // The first full load of the failed address is taken for the error page and uses up the mark
  // left by the failure; the next one counts as a visit.
  load("btab-1-2", "https://down.test/");  // the error page
  EXPECT_EQ(history(), before);
  load("btab-1-2", "https://down.test/");  // tried again, and it loads
  ASSERT_EQ(history().size(), 2u);
  EXPECT_EQ(history().back().url, "https://down.test/");
}

TEST_F(TabEventsTest, VisitsMoveToTheEndAndTheOldestGoPastTheLimit) {
  // The three visits to a.test become one entry with count 3 and time 40, moved behind b.test. The
  // times are passed in, so they can be compared exactly.
  record_visit(*nav.state, "https://a.test/", "A", 10);
  record_visit(*nav.state, "https://b.test/", "B", 20);
  record_visit(*nav.state, "https://a.test/", "", 30);  // an empty title keeps "A"
  record_visit(*nav.state, "https://a.test/", "A2", 40);
  EXPECT_EQ(history(), (std::vector<Visit>{{"https://b.test/", "B", 20, 1},
                                           {"https://a.test/", "A2", 40, 3}}));
  EXPECT_TRUE(nav.state->history_dirty);

  {
    auto h = nav.state->history.lock();
    h->clear();
    // Fills the list to its limit, oldest first. One more visit pushes out number 0, which leaves
    // number 1 in front and the size unchanged.
    for (std::size_t i = 0; i < kHistoryLimit; ++i)
      h->push_back({"https://s.test/" + std::to_string(i), "", 1, 1});
  }
  record_visit(*nav.state, "https://new.test/", "", 2);
  const auto h = history();
  ASSERT_EQ(h.size(), kHistoryLimit);
  EXPECT_EQ(h.front().url, "https://s.test/1");
  EXPECT_EQ(h.back().url, "https://new.test/");
}

TEST_F(TabEventsTest, NewWindowsBecomeTabsOrSizedPopups) {
  using K = NewWindowVerdict::Kind;
  struct Case {
    const char* name;
    const char* opener;
    std::string url;
    std::optional<Size> size;
    K kind;
    std::size_t index;
    Size popup;
  };
  // A tab goes right after its opener: btab-1-2 is at 0 and gives 1, btab-1-3 gives 2. Width and
  // height are raised to the floor separately, so 100 by 500 becomes 320 by 500 and 10 by 10
  // becomes 320 by 240. An empty address without a size gets 520 by 640. The scheme is checked
  // before the size, so a sized file: window is still denied.
  const Case cases[] = {
      {"target=_blank https", "btab-1-2", "https://a.test/", std::nullopt, K::tab, 1, {}},
      {"from the last tab", "btab-1-3", "https://a.test/", std::nullopt, K::tab, 2, {}},
      {"sized https", "btab-1-2", "https://a.test/", Size{800, 600}, K::popup, 0, {800, 600}},
      {"sized below the floor",
       "btab-1-2",
       "https://a.test/",
       Size{100, 500},
       K::popup,
       0,
       {320, 500}},
      {"no URL", "btab-1-2", "", std::nullopt, K::popup, 0, {520, 640}},
      {"about:blank with a size", "btab-1-2", "about:blank", Size{10, 10}, K::popup, 0, {320, 240}},
      {"sized about: page", "btab-1-2", "about:srcdoc", Size{400, 400}, K::tab, 1, {}},
      {"mailto", "btab-1-2", "mailto:a@b.test", std::nullopt, K::deny, 0, {}},
      {"file", "btab-1-2", "file:///etc/passwd", Size{400, 400}, K::deny, 0, {}},
      {"app page",
       "btab-1-2",
       "qmapp://localhost/browser/settings.html",
       std::nullopt,
       K::deny,
       0,
       {}},
      {"opener is no tab", "main", "https://a.test/", std::nullopt, K::deny, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const NewWindowVerdict v = open_popup_window(*nav.state, c.opener, c.url, c.size);
    EXPECT_EQ(v.kind, c.kind);
    if (c.kind == K::tab) {
      EXPECT_EQ(v.window, "browser-1");
      EXPECT_EQ(v.index, c.index);
      EXPECT_EQ(v.url, c.url);
    }
    if (c.kind == K::popup) {
      EXPECT_EQ(v.size, c.popup);
      EXPECT_FALSE(v.is_private);
      EXPECT_TRUE(v.label.starts_with("bpopup-"));
    }
  }
  // Pop-up labels come from the one counter; a private opener's pop-up is private.
  nav.state->next_label = 0;
  EXPECT_EQ(open_popup_window(*nav.state, "btab-1-2", "", std::nullopt).label, "bpopup-1");
  const auto priv = open_popup_window(*nav.state, "btab-4-5", "https://a.test/", Size{1, 1});
  EXPECT_EQ(priv.label, "bpopup-2");
  EXPECT_TRUE(priv.is_private);
  // A pop-up belongs to its opener's window, and its privacy follows from there.
  EXPECT_EQ(priv.window, "browser-4");
}

TEST_F(TabEventsTest, PermissionsFollowStoredAnswersAndPromptForTheFirstUnanswered) {
  using K = PermissionKind;
  using A = PermissionAnswer;
  struct Case {
    const char* name;
    std::map<std::string, std::string> stored;  // of "site.test"
    K kind;
    A want;
    std::optional<TabPrompt> prompt;
  };
  // A request for both devices needs two answers. One denial settles it without a prompt, even if
  // the other is open; otherwise the first device without an answer is asked about. The request
  // itself is denied while the prompt is up, and a stored "maybe" counts as no answer.
  const Case cases[] = {
      {"camera allowed", {{"camera", "allow"}}, K::camera, A::allow, std::nullopt},
      {"camera denied", {{"camera", "deny"}}, K::camera, A::deny, std::nullopt},
      {"first camera request", {}, K::camera, A::deny, TabPrompt{"site.test", "camera"}},
      {"screen", {}, K::display_capture, A::deny, TabPrompt{"site.test", "display"}},
      {"both allowed",
       {{"camera", "allow"}, {"microphone", "allow"}},
       K::camera_and_microphone,
       A::allow,
       std::nullopt},
      {"both, microphone denied",
       {{"camera", "allow"}, {"microphone", "deny"}},
       K::camera_and_microphone,
       A::deny,
       std::nullopt},
      {"both, camera denied, microphone unanswered",
       {{"camera", "deny"}},
       K::camera_and_microphone,
       A::deny,
       std::nullopt},
      {"both, microphone unanswered",
       {{"camera", "allow"}},
       K::camera_and_microphone,
       A::deny,
       TabPrompt{"site.test", "microphone"}},
      {"both unanswered", {}, K::camera_and_microphone, A::deny, TabPrompt{"site.test", "camera"}},
      {"a stored value other than allow or deny",
       {{"geolocation", "maybe"}},
       K::geolocation,
       A::deny,
       TabPrompt{"site.test", "geolocation"}},
      {"another kind", {}, K::other, A::engine_default, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    (*nav.state->sites.lock())["site.test"].perms = c.stored;
    nav.state->windows.lock()->at("browser-1").tabs[0].prompt.reset();
    TabEventEnv e = env();
    EXPECT_EQ(on_tab_permission_request(e, "btab-1-2", c.kind, "https://www.site.test/call"),
              c.want);
    EXPECT_EQ(nav.tab("btab-1-2").prompt, c.prompt);
  }
  TabEventEnv e = env();
  EXPECT_EQ(on_tab_permission_request(e, "btab-1-2", K::camera, "about:blank"), A::deny);
  EXPECT_EQ(nav.tab("btab-1-2").prompt, std::nullopt);  // no site, no prompt
}

TEST_F(TabEventsTest, AnswersOfPrivateWindowsLastForTheRunOnly) {
  TabEventEnv e = env();
  EXPECT_EQ(on_tab_permission_request(e, "btab-4-5", PermissionKind::camera, "https://cam.test/"),
            PermissionAnswer::deny);
  // The answer is given from the private tab, so it is kept in memory: the next request is allowed
  // while the sites file stays unwritten.
  EXPECT_TRUE(store_permission_answer(e, "btab-4-5", "cam.test", "camera", true));
  EXPECT_EQ(on_tab_permission_request(e, "btab-4-5", PermissionKind::camera, "https://cam.test/"),
            PermissionAnswer::allow);
  EXPECT_FALSE(nav.sites_written());
  // A normal window does not see it; its own answer goes to "sites.json".
  EXPECT_EQ(on_tab_permission_request(e, "btab-1-2", PermissionKind::camera, "https://cam.test/"),
            PermissionAnswer::deny);
  EXPECT_TRUE(store_permission_answer(e, "btab-1-2", "cam.test", "camera", false));
  EXPECT_TRUE(nav.sites_written());
  EXPECT_EQ(nav.state->sites.copy()["cam.test"].perms.at("camera"), "deny");
  // The private window's own answer comes before the stored one.
  EXPECT_EQ(on_tab_permission_request(e, "btab-4-5", PermissionKind::camera, "https://cam.test/"),
            PermissionAnswer::allow);
  // Nothing is stored for a permission name outside the known ones, or for a label that belongs to
  // no tab; both return false.
  EXPECT_FALSE(store_permission_answer(e, "btab-1-2", "cam.test", "drm", true));
  EXPECT_FALSE(store_permission_answer(e, "btab-9-9", "cam.test", "camera", true));
}

TEST(OpenInDefaultBrowser, HandsTheUrlOnAndDropsFailures) {
  platform::fake::FakeOpener opener;
  // The opener notes the address and then reports a failure. The call returns nothing, so the test
  // is that the address arrived and no exception came out.
  opener.fail_with = "no browser";
  open_in_default_browser(opener, "https://drm.test/watch");
  EXPECT_EQ(opener.urls(), std::vector<std::string>{"https://drm.test/watch"});
}

}  // namespace
}  // namespace qm::browser::testing
