// The tab navigation policy over frames, origins, schemes and gestures.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "browser/model/site.h"
#include "browser/navigation/tab_navigation.h"
#include "nav_fixture.h"
#include "platform/fake/fake_platform.h"

namespace qm::browser::testing {
namespace {

using Kind = NavigationVerdict::Kind;
using Src = NavigationSource;
using namespace std::chrono_literals;

// Tests the policy that decides, for every navigation of a tab, whether to let it go on, cancel
// it, load a rewritten address or hand it to another program. A request carries the tab, the
// address, its source, the frame if known and whether the person acted. The verdict depends on
// these and on shared state: tabs allowed on internal pages, local files held by tabs, site
// settings and earlier upgrade attempts. The first tests ask the policy alone; the later ones also
// check how a handler carries out the verdict and how it is connected to a web view.
constexpr char kPlain[] = "btab-1-2";     // shows a local file
constexpr char kInternal[] = "btab-1-3";  // may show internal pages
constexpr char kPrivate[] = "btab-4-5";
// A pop-up follows the web rules, including the upgrade to https, but gets neither internal pages
// nor local files, even on a click.
constexpr char kPopup[] = "bpopup-9";
constexpr char kNewTab[] = "qmapp://localhost/browser/newtab.html";

struct Case {
  const char* name;
  const char* tab;
  std::string url;
  Src source;
  // Unset means that nobody can say which frame is moving. The policy then has to assume a frame,
  // which is why this is not a plain bool.
  std::optional<bool> main_frame;
  bool gesture;
  NavigationVerdict want;
};

// The set-up gives each tab its role: one may show internal pages, one holds a local file, and one
// site has its shields off. The tests tell these rules apart by choosing the tab label.
class TabNavigationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    nav.state->internal_page_tabs.lock()->insert(kInternal);
    (*nav.state->local_file_tabs.lock())[kPlain] = "/home/u/doc.pdf";
    (*nav.state->sites.lock())["off.test"].shields = "off";
  }
  NavigationVerdict decide(const std::string& tab, const std::string& url, Src source,
                           std::optional<bool> main_frame = std::nullopt, bool gesture = false) {
    // Built anew for each request, while the state behind it stays. Calls in one test therefore
    // build on each other, as loads in one tab do.
    NavigationEnv env = nav.env();
    return on_tab_navigation(env, {tab, url, source, main_frame, gesture});
  }
  NavFixture nav;
};

TEST_F(TabNavigationTest, DecidesByFrameOriginSchemeAndGesture) {
  // The three states of the frame: unknown, certainly a frame, certainly the top document.
  const std::optional<bool> unknown, frame = false, top = true;
  const Case cases[] = {
      // The app origin: only the browser's own top-level loads, in tabs opened for internal
      // pages; no page or frame of any tab moves there.
      {"internal page, its own tab", kInternal, kNewTab, Src::browser, {}, false, {Kind::allow}},
      {"internal page, its tab's load starts",
       kInternal,
       kNewTab,
       Src::main_started,
       {},
       false,
       {Kind::allow}},
      {"internal page, its tab's response",
       kInternal,
       kNewTab,
       Src::main_response,
       {},
       false,
       {Kind::allow}},
      {"internal page, its tab's page",
       kInternal,
       kNewTab,
       Src::page,
       unknown,
       false,
       {Kind::cancel}},
      {"internal page, its tab's frame",
       kInternal,
       kNewTab,
       Src::page,
       frame,
       false,
       {Kind::cancel}},
      {"internal page, its tab's top click",
       kInternal,
       kNewTab,
       Src::page,
       top,
       true,
       {Kind::cancel}},
      {"internal page, a redirect in its tab",
       kInternal,
       kNewTab,
       Src::main_redirected,
       {},
       false,
       {Kind::cancel}},
      {"internal page, another tab", kPlain, kNewTab, Src::page, top, true, {Kind::cancel}},
      {"internal page, by the browser", kPlain, kNewTab, Src::browser, {}, false, {Kind::cancel}},
      {"app URL naming no page",
       kInternal,
       "qmapp://localhost/index.html",
       Src::browser,
       {},
       false,
       {Kind::cancel}},
      {"internal page in a pop-up", kPopup, kNewTab, Src::browser, {}, false, {Kind::cancel}},
      // Schemes the browser never loads.
      {"javascript", kPlain, "javascript:alert(1)", Src::page, top, true, {Kind::cancel}},
      {"ftp", kPlain, "ftp://files.test/x", Src::page, top, true, {Kind::cancel}},
      {"ws", kPlain, "ws://sock.test/", Src::browser, {}, false, {Kind::cancel}},
      {"about:blank", kPlain, "about:blank", Src::page, unknown, false, {Kind::allow}},
      {"data", kPlain, "data:text/html,hi", Src::page, frame, false, {Kind::allow}},
      {"blob", kPlain, "blob:https://start.test/1-2", Src::page, unknown, false, {Kind::allow}},
      // Other apps: only the person's own act in the top document reaches the system.
      {"mailto, unknown frame with gesture",
       kPlain,
       "mailto:a@b.test",
       Src::page,
       unknown,
       true,
       {Kind::cancel}},
      {"mailto, frame with gesture",
       kPlain,
       "mailto:a@b.test",
       Src::page,
       frame,
       true,
       {Kind::cancel}},
      {"mailto, top by script", kPlain, "mailto:a@b.test", Src::page, top, false, {Kind::cancel}},
      {"mailto, top click",
       kPlain,
       "mailto:a@b.test",
       Src::page,
       top,
       true,
       {Kind::open_external, "mailto:a@b.test"}},
      {"tel, top click",
       kPlain,
       "tel:+15551234",
       Src::page,
       top,
       true,
       {Kind::open_external, "tel:+15551234"}},
      {"zoommtg by the browser",
       kPlain,
       "zoommtg://join?x=1",
       Src::browser,
       {},
       false,
       {Kind::open_external, "zoommtg://join?x=1"}},
      {"mailto as the started load",
       kPlain,
       "mailto:a@b.test",
       Src::main_started,
       {},
       false,
       {Kind::cancel}},
      {"mailto in a pop-up by script",
       kPopup,
       "mailto:a@b.test",
       Src::page,
       unknown,
       false,
       {Kind::cancel}},
      // Local files: the tab's own file in place; another one opens only on the person's act.
      {"own file, unknown frame",
       kPlain,
       "file:///home/u/doc.pdf",
       Src::page,
       unknown,
       false,
       {Kind::allow}},
      {"own file, spelled with a double slash",
       kPlain,
       "file:///home/u//doc.pdf",
       Src::browser,
       {},
       false,
       {Kind::allow}},
      {"other file, unknown frame",
       kPlain,
       "file:///etc/passwd",
       Src::page,
       unknown,
       true,
       {Kind::cancel}},
      {"other file, top by script",
       kPlain,
       "file:///etc/passwd",
       Src::page,
       top,
       false,
       {Kind::cancel}},
      {"other file, top click",
       kPlain,
       "file:///home/u/b%20c.docx",
       Src::page,
       top,
       true,
       {Kind::open_local_file, "/home/u/b c.docx"}},
      {"file in a tab without one, by the browser",
       kInternal,
       "file:///home/u/a.png",
       Src::browser,
       {},
       false,
       {Kind::open_local_file, "/home/u/a.png"}},
      {"file on another host",
       kPlain,
       "file://server/share/a.pdf",
       Src::browser,
       {},
       false,
       {Kind::cancel}},
      {"file in a pop-up, even on a click",
       kPopup,
       "file:///home/u/doc.pdf",
       Src::page,
       top,
       true,
       {Kind::cancel}},
      // Web pages: rewritten only where the top document is known.
      {"tracking link in a frame",
       kPlain,
       "http://news.test/?utm_source=x&id=1",
       Src::page,
       frame,
       false,
       {Kind::allow}},
      {"tracking link, unknown frame",
       kPlain,
       "http://news.test/?utm_source=x&id=1",
       Src::page,
       unknown,
       true,
       {Kind::allow}},
      {"tracking link clicked in the top document",
       kPlain,
       "http://news.test/?utm_source=x&id=1",
       Src::page,
       top,
       true,
       {Kind::navigate, "https://news.test/?id=1"}},
      {"http typed",
       kPlain,
       "http://news.test/",
       Src::browser,
       {},
       false,
       {Kind::navigate, "https://news.test/"}},
      {"http as the started load of a script navigation",
       kPlain,
       "http://news.test/a",
       Src::main_started,
       {},
       false,
       {Kind::navigate, "https://news.test/a"}},
      {"tracking https answer",
       kPlain,
       "https://news.test/?utm_a=1",
       Src::main_response,
       {},
       false,
       {Kind::navigate, "https://news.test/"}},
      {"clean https", kPlain, "https://news.test/p", Src::page, top, true, {Kind::allow}},
      {"level off keeps the parameter",
       kPlain,
       "https://off.test/?utm_a=1",
       Src::browser,
       {},
       false,
       {Kind::allow}},
      {"level off still upgrades",
       kPlain,
       "http://off.test/",
       Src::browser,
       {},
       false,
       {Kind::navigate, "https://off.test/"}},
      {"pop-up upgraded",
       kPopup,
       "http://news.test/",
       Src::main_started,
       {},
       false,
       {Kind::navigate, "https://news.test/"}},
      {"pop-up https", kPopup, "https://news.test/", Src::page, top, false, {Kind::allow}},
      {"unparsable", kPlain, "http://[::1", Src::browser, {}, false, {Kind::cancel}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Tab before = nav.tab(c.tab);
    // The cases share one fixture, so refreshes left by earlier ones must go before this case is
    // judged.
    nav.refreshed.clear();
    EXPECT_EQ(decide(c.tab, c.url, c.source, c.main_frame, c.gesture), c.want);
    // The comparison holds for a known frame and for an unset value alike; both must leave the
    // tab's record alone.
    if (c.source == Src::page && c.main_frame != true) {
      // A navigation that may be a frame's leaves the record as it was.
      EXPECT_EQ(nav.tab(c.tab), before);
      EXPECT_TRUE(nav.refreshed.empty());
    }
  }
  // Too few of these upgrades repeat for one site to mark it as http only, so the sites file is
  // not written.
  EXPECT_FALSE(nav.sites_written());
}

// A foreign page the tab commits after the new-tab page cannot take the tab back to the app
// origin, neither with its own navigation nor as a load the engine starts.
TEST_F(TabNavigationTest, ATabLeavesTheInternalPagesWhenItCommitsAnotherPage) {
  const std::string source = "qmapp://localhost/browser/source.html?u=http%3A%2F%2F10.0.0.1%2F";
  // The answer of an internal page is what keeps the tab in the set; the test needs this state
  // before the foreign page arrives.
  ASSERT_EQ(decide(kInternal, kNewTab, Src::main_response).kind, Kind::allow);
  // A load that has only started has not replaced the page yet, so the tab keeps its right, as the
  // next check shows.
  ASSERT_EQ(decide(kInternal, "https://evil.test/", Src::main_started).kind, Kind::allow);
  EXPECT_EQ(decide(kInternal, source, Src::browser).kind, Kind::allow) << "nothing came yet";
  // The answer is the point where the foreign page takes the tab over. Dropping the right any
  // later would leave that page a moment in which it could reach the app origin.
  ASSERT_EQ(decide(kInternal, "https://evil.test/", Src::main_response).kind, Kind::allow);
  EXPECT_FALSE(nav.state->internal_page_tabs.lock()->contains(kInternal));
  // Each is refused even with the frame known to be the top one, so the refusal rests on the lost
  // membership alone.
  for (const Src s : {Src::page, Src::main_started, Src::main_response})
    EXPECT_EQ(decide(kInternal, source, s, true).kind, Kind::cancel);
  // Back to the new-tab page is the browser's own load: the tab that showed it is back in.
  EXPECT_EQ(decide(kInternal, kNewTab, Src::browser, true).kind, Kind::allow);
  EXPECT_TRUE(nav.state->internal_page_tabs.lock()->contains(kInternal));
}

// An internal page may reload itself (its language switch does); it still reaches no other.
TEST_F(TabNavigationTest, AnInternalPageReloadsItselfOnly) {
  {
    // The policy compares the request with the address recorded for the tab, so the record has to
    // show the new-tab page first. The block gives the lock back before the policy runs.
    auto windows = nav.state->windows.lock();
    (*windows)["browser-1"].tabs[1].url = kNewTab;
  }
  const std::string settings = "qmapp://localhost/browser/settings.html";
  EXPECT_EQ(decide(kInternal, kNewTab, Src::page).kind, Kind::allow);
  // A fragment does not make another page: "#top" on the same address still counts as the page
  // itself.
  EXPECT_EQ(decide(kInternal, std::string(kNewTab) + "#top", Src::page).kind, Kind::allow);
  EXPECT_EQ(decide(kInternal, settings, Src::page).kind, Kind::cancel);
  {
    // Gives the plain tab the matching address too, so that only its absence from the set can
    // cause the refusal.
    auto windows = nav.state->windows.lock();
    (*windows)["browser-1"].tabs[0].url = kNewTab;
  }
  EXPECT_EQ(decide(kPlain, kNewTab, Src::page).kind, Kind::cancel) << "a tab not in the set";
}

// Shields that answer every address: with itself, as a service may when nothing was removed.
class EchoShields final : public shields::UnavailableShieldsService {
 public:
  std::optional<util::Url> clean_navigation_url(const util::Url& url) override { return url; }
};

TEST_F(TabNavigationTest, OnlyACleaningThatChangesTheAddressNavigatesAgain) {
  EchoShields echo;
  NavigationEnv base = nav.env();
  // Takes everything from the fixture's environment except the shields. The echo object is
  // declared first because the environment goes on using it.
  NavigationEnv env{base.browser, echo, base.now, base.refresh_tab_window};
  struct EchoCase {
    const char* name;
    std::string url;
    NavigationVerdict want;
  };
  const EchoCase cases[] = {
      {"same address back", "https://news.test/?utm_a=1", {Kind::allow}},
      {"same address, written other than its normal form", "https://NEWS.test/p", {Kind::allow}},
  };
  for (const EchoCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(on_tab_navigation(env, {kPlain, c.url, Src::browser}), c.want);
  }
}

TEST_F(TabNavigationTest, DrmPromptAndCounterResetOnlyForTheTopDocument) {
  {
    auto windows = nav.state->windows.lock();
    Tab& t = (*windows)["browser-1"].tabs[0];
    // Values other than zero, so that a reset shows; the prompt is there to be dropped.
    t.ads = 4;
    t.trackers = 2;
    t.prompt = TabPrompt{"start.test", "camera"};
  }
  // A frame of a DRM site changes nothing.
  EXPECT_EQ(decide(kPlain, "https://www.video.test/", Src::page, std::nullopt).kind, Kind::allow);
  EXPECT_EQ(nav.tab(kPlain).ads, 4u);
  // Without a refresh the window is not redrawn for something a frame did.
  EXPECT_TRUE(nav.refreshed.empty());

  // Reloading the same URL keeps the counts but drops the prompt.
  EXPECT_EQ(decide(kPlain, "https://start.test/", Src::main_started).kind, Kind::allow);
  EXPECT_EQ(nav.tab(kPlain).ads, 4u);
  EXPECT_EQ(nav.tab(kPlain).prompt, std::nullopt);

  // A click to another page in the top document: the old page's counts go to zero and the DRM
  // prompt appears. The load itself is allowed, since the prompt is only an offer.
  EXPECT_EQ(decide(kPlain, "https://www.video.test/watch", Src::page, true, true).kind,
            Kind::allow);
  const Tab t = nav.tab(kPlain);
  EXPECT_EQ(t.ads, 0u);
  EXPECT_EQ(t.trackers, 0u);
  EXPECT_EQ(t.prompt, (TabPrompt{"www.video.test", "drm"}));
  // One refresh covers both the reset and the prompt.
  EXPECT_EQ(nav.refreshed, std::vector<std::string>{kPlain});

  // The next allowed navigation clears it again.
  EXPECT_EQ(decide(kPlain, "https://news.test/", Src::browser).kind, Kind::allow);
  EXPECT_EQ(nav.tab(kPlain).prompt, std::nullopt);
}

struct RepeatCase {
  const char* name;
  const char* tab;
  std::string url;
  Src source;
  std::optional<bool> main_frame;
  // How far the clock moves after each navigation. With 1 s the three fall at 0, 1 and 2 s, with
  // 15 s at 0, 15 and 30 s.
  std::chrono::seconds gap;
  std::vector<Kind> want;  // one per navigation
  bool marked;             // "plain.test" ends with http_ok in sites.json
  // At most one of the two marks is expected: a normal tab's goes to the stored sites, a private
  // tab's stays in memory.
  bool marked_for_run;     // ... or in the private run's memory
};

TEST_F(TabNavigationTest, RepeatRuleCountsOnlyWhatAPageCannotForge) {
  const std::vector<Kind> up3 = {Kind::navigate, Kind::navigate, Kind::navigate};
  // The third repeat is let through over http, on the view that a site which keeps coming back to
  // http does not work over https.
  const std::vector<Kind> fires = {Kind::navigate, Kind::navigate, Kind::allow};
  const std::vector<Kind> frames = {Kind::allow, Kind::allow, Kind::allow};
  // Loads by the browser and redirects of the main resource count as repeats. A page can cause
  // script navigations and clicks as often as it likes, so counting them would let it switch off
  // the upgrade for a site; they are upgraded all three times. The attempts are kept with the tab,
  // so a label without a tab collects none.
  const RepeatCase cases[] = {
      {"three loads of the browser",
       kPlain,
       "http://plain.test/",
       Src::browser,
       {},
       1s,
       fires,
       true,
       false},
      {"three main-resource redirects",
       kPlain,
       "http://plain.test/",
       Src::main_redirected,
       {},
       1s,
       fires,
       true,
       false},
      {"a www. host counts for its site",
       kPlain,
       "http://www.plain.test/",
       Src::browser,
       {},
       1s,
       fires,
       true,
       false},
      {"three script navigations of the top",
       kPlain,
       "http://plain.test/",
       Src::main_started,
       {},
       1s,
       up3,
       false,
       false},
      {"three top clicks", kPlain, "http://plain.test/", Src::page, true, 1s, up3, false, false},
      {"three navigations of unknown frame", kPlain, "http://plain.test/", Src::page, std::nullopt,
       1s, frames, false, false},
      {"15 s apart", kPlain, "http://plain.test/", Src::browser, {}, 15s, up3, false, false},
      {"a private window keeps it for the run",
       kPrivate,
       "http://plain.test/",
       Src::browser,
       {},
       1s,
       fires,
       false,
       true},
      {"a tab that is gone",
       "btab-1-99",
       "http://plain.test/",
       Src::browser,
       {},
       1s,
       up3,
       false,
       false},
  };
  for (const RepeatCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fixture for each case, since attempts and marks left by one would make the next one fire
    // too early.
    NavFixture n;
    NavigationEnv with_run = n.env();
    std::vector<Kind> got;
    for (int i = 0; i < 3; ++i) {
      got.push_back(on_tab_navigation(with_run, {c.tab, c.url, c.source, c.main_frame}).kind);
      // The environment was made before the loop, so it has to read this clock at each call; with
      // a fixed time the 15 s case would fire.
      n.clock += c.gap;
    }
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(n.state->sites.copy()["plain.test"].http_ok, c.marked);
    // The file is written only along with a stored mark; the private case must leave no trace on
    // disk.
    EXPECT_EQ(n.sites_written(), c.marked);
    EXPECT_EQ(n.state->private_sites.copy()["plain.test"].http_ok, c.marked_for_run);
  }
}

TEST_F(TabNavigationTest, AMarkedSiteStaysOnHttpAndPrivateMarksStayInTheirWindows) {
  NavigationEnv env = nav.env();
  // Three loads at the same clock time are enough to mark the site for the private run.
  for (int i = 0; i < 3; ++i)
    on_tab_navigation(env, {kPrivate, "http://plain.test/", Src::browser});
  // The private window now loads it over http; a normal window still upgrades it.
  EXPECT_EQ(decide(kPrivate, "http://plain.test/x", Src::browser).kind, Kind::allow);
  // The normal tab has made no attempt yet and cannot see the private mark, so it starts with an
  // upgrade.
  EXPECT_EQ(decide(kInternal, "http://plain.test/x", Src::browser).kind, Kind::navigate);

  (*nav.state->sites.lock())["plain.test"].http_ok = true;
  EXPECT_EQ(decide(kInternal, "http://www.plain.test/x", Src::browser).kind, Kind::allow);
  // With the setting off, news.test stays on http without any mark of its own.
  nav.state->settings.lock()->https_upgrade = false;
  EXPECT_EQ(decide(kInternal, "http://news.test/", Src::browser).kind, Kind::allow);
  EXPECT_TRUE(nav.tab(kInternal).upgrade_attempts.size() == 2);  // none while it is off
}

struct HandleCase {
  const char* name;
  std::string url;
  Src source;
  std::optional<bool> main_frame;
  bool gesture;
  platform::NavigationDecision want;
  std::vector<std::string> navigated, external, files;
  // Whether the tab still shows as loading afterwards. It should, as long as a load of the top
  // document may be under way.
  bool still_loading;
};

TEST_F(TabNavigationTest, HandlerActsOnTheVerdictAndClearsLoadingOfACancelledTopLoad) {
  using D = platform::NavigationDecision;
  // A rewritten load is cancelled but replaced at once by another, so the tab stays loading. A
  // link given to another program or opened as a file brings no page, and loading ends. With an
  // unknown frame the refused navigation may not be the top document's, so its loading state is
  // left alone.
  const HandleCase cases[] = {
      {"allowed", "https://news.test/", Src::browser, {}, false, D::allow, {}, {}, {}, true},
      {"rewritten",
       "http://news.test/",
       Src::browser,
       {},
       false,
       D::cancel,
       {"btab-1-2 https://news.test/"},
       {},
       {},
       true},
      {"another app",
       "mailto:x@y.test",
       Src::page,
       true,
       true,
       D::cancel,
       {},
       {"mailto:x@y.test"},
       {},
       false},
      {"a local file",
       "file:///tmp/a.txt",
       Src::page,
       true,
       true,
       D::cancel,
       {},
       {},
       {"/tmp/a.txt btab-1-2"},
       false},
      {"refused by the browser",
       "javascript:1",
       Src::browser,
       {},
       false,
       D::cancel,
       {},
       {},
       {},
       false},
      {"refused, unknown frame",
       "javascript:1",
       Src::page,
       std::nullopt,
       false,
       D::cancel,
       {},
       {},
       {},
       true},
  };
  for (const HandleCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Set again for each case, because the cases before may have cleared it.
    nav.state->windows.lock()->at("browser-1").tabs[0].loading = true;
    std::vector<std::string> navigated, external, files;
    NavigationActions actions;
    actions.navigate_view = [&](const std::string& v, const std::string& u) {
      navigated.push_back(v + " " + u);
    };
    actions.open_url_external = [&](const util::Url& u) { external.push_back(u.href()); };
    actions.open_file_target = [&](const std::string& p, const std::string& t) {
      files.push_back(p + " " + t);
    };
    NavigationEnv env = nav.env();
    // The return value goes to the engine, which knows only allow and cancel; a rewrite is
    // therefore a cancel together with a call to navigate_view.
    EXPECT_EQ(
        handle_tab_navigation(env, actions, {kPlain, c.url, c.source, c.main_frame, c.gesture}),
        c.want);
    EXPECT_EQ(navigated, c.navigated);
    EXPECT_EQ(external, c.external);
    EXPECT_EQ(files, c.files);
    EXPECT_EQ(nav.tab(kPlain).loading, c.still_loading);
  }
}

TEST_F(TabNavigationTest, InstalledOnAViewThePolicyHearsDecisionsStartsRedirectsAndResponses) {
  platform::fake::Platform p;
  p.windows.create_window({.label = "browser-1"});
  // The view has the label of a tab in the fixture's state. That label is all that links the fake
  // view to the record the policy reads.
  p.windows.window("browser-1")->add_web_view({.label = kPlain});
  auto* view = p.windows.fake_view(kPlain);
  std::vector<std::string> started, acts;
  // Set before the policy is installed, so that installing has an earlier handler to keep and
  // call.
  view->handlers().load_started = [&](const std::string& u) { started.push_back(u); };
  NavigationActions actions;
  actions.navigate_view = [&](const std::string& v, const std::string& u) {
    acts.push_back("navigate " + v + " " + u);
  };
  actions.stop_view = [&](const std::string& v) { acts.push_back("stop " + v); };
  install_tab_navigation(*view, nav.env(), actions);

  using D = platform::NavigationDecision;
  // A load from code is the browser's own: rewritten before it starts.
  EXPECT_EQ(view->simulate_navigation("http://news.test/", true, false), D::cancel);
  // A page's navigation of unknown frame goes through untouched.
  EXPECT_EQ(view->simulate_navigation("http://news.test/f", std::nullopt, false), D::allow);
  // The top document's start, redirect and answer are sure points.
  EXPECT_EQ(view->simulate_navigation("https://news.test/?utm_x=1", true, true), D::cancel);
  // A redirect gives no decision to return, so the upgrade shows up only as a new navigation of
  // the view.
  view->simulate_redirect("http://news.test/r");
  // This start cannot be refused either. The tab is not in the set for internal pages, so the view
  // is stopped and the earlier handler does not hear of the load.
  view->handlers().load_started("qmapp://localhost/browser/settings.html");
  EXPECT_EQ(view->simulate_navigation("https://news.test/ok", true, true), D::allow);
  // The order follows the steps above: the upgraded load, the cleaned address, the redirect, the
  // stop. The two allowed navigations add nothing.
  EXPECT_EQ(acts,
            (std::vector<std::string>{"navigate btab-1-2 https://news.test/",
                                      "navigate btab-1-2 https://news.test/",
                                      "navigate btab-1-2 https://news.test/r", "stop btab-1-2"}));
  // The earlier handler runs only for loads the policy lets go on.
  EXPECT_EQ(started, std::vector<std::string>{"https://news.test/ok"});

  // The top document moved without the page having asked is the browser's own load. With an
  // unknown frame the request counts as the page's, so a doubtful one does not gain the browser's
  // rights.
  EXPECT_EQ(tab_request("t", {"https://a.test/", true, false, false}).source, Src::browser);
  EXPECT_EQ(tab_request("t", {"https://a.test/", true, true, false}).source, Src::page);
  EXPECT_EQ(tab_request("t", {"https://a.test/", std::nullopt, false, false}).source, Src::page);
}

}  // namespace
}  // namespace qm::browser::testing
