/*
 * Runs the handlers behind a tab view's events against a fake engine. A test simulates a
 * navigation, a new-window request, a failed load or a download on a view, runs the loop where
 * work was put off, and compares the history, the tab's record, the fake windows or the links sent
 * outside. A new window takes two steps: the handler answers with a target, or with nothing to
 * refuse, and the test's grant then plays the engine's part with that target.
 */
#include "browser/opening/tab_event_wiring.h"
#include "browser/remote/user_agent.h"

#include <gtest/gtest.h>

#include "browser/opening/browser_windows.h"
#include "browser/tabs/tabs.h"
#include "browser_ui_fixture.h"
#include "services/notices/notices.h"

namespace qm::browser {
namespace {

using testing::BrowserUiTest;

// The tab handlers as the program installs them, on the fake platform's tab views.
class TabEventWiringTest : public BrowserUiTest {
 protected:
  // The handlers and the download folder are set before the window is made, so that its first tab
  // already reports to `wiring`.
  TabEventWiringTest()
      : wiring([this]() -> BrowserUi& { return ui; }, notices, shields, nav_outside()) {
    tab_events.to = &wiring;
    f.user_folders.download = files.dir.path() / "Downloads";
    window = *create_browser_window(ui, false, "about:blank");
    tab = tabs(window)[0];
  }
  // `tab_events` belongs to the base fixture and outlives `wiring`, so it must stop pointing there
  // before the members are destroyed.
  ~TabEventWiringTest() override { tab_events.to = &tab_events.none; }
  NavigationActions nav_outside() {
    NavigationActions a;
    // Records the link, so a test can tell a navigation that was just cancelled from one handed to
    // the system.
    a.open_url_external = [this](const util::Url& url) { external.push_back(url.href()); };
    return a;
  }
  // What the engine does with a granted request: the view in the named window, then ready.
  platform::fake::WebView* grant(const platform::NewWindowTarget& t,
                                 std::optional<platform::Size> requested) {
    // The target's window has to exist already, as the view is added to it here. Use the returned
    // pointer only for a request that stays a pop-up: one that becomes a tab has lost this window
    // by the time the loop has run.
    auto* v = static_cast<platform::fake::WebView*>(native(t.window_label)->add_web_view(t.view));
    if (v && t.created) t.created(*v);
    if (t.ready) t.ready(requested);
    f.window_side.loop.run_pending();
    return v;
  }
  // The history's own order, in which a later visit comes after an earlier one.
  std::vector<std::string> visits() {
    std::vector<std::string> out;
    for (const Visit& v : *browser.history.lock()) out.push_back(v.url);
    return out;
  }

  services::Notices notices;
  shields::UnavailableShieldsService shields;
  std::vector<std::string> external;
  // Built from the members above it, so it has to stay declared after them.
  TabEventWiring wiring;
  std::string window;
  std::string tab;
};

TEST_F(TabEventWiringTest, TopDocumentNavigationsPassThePolicyAndRecordVisits) {
  using D = platform::NavigationDecision;
  struct Case {
    const char* name;
    std::string url;
    std::optional<bool> main_frame;
    bool gesture;
    D decision;
    std::vector<std::string> visits;
    std::vector<std::string> external;
  };
  // A cancelled navigation can still have an effect: the mail link goes outside when the engine
  // names the top document, and is just dropped when the frame is unknown.
  const std::vector<Case> cases = {
      {"a web page", "https://a.test/page", true, false, D::allow, {"https://a.test/page"}, {}},
      {"an app page from a page",
       "qmapp://localhost/browser/newtab.html",
       true,
       true,
       D::cancel,
       {},
       {}},
      {"mail link clicked in the top document",
       "mailto:a@b.test",
       true,
       true,
       D::cancel,
       {},
       {"mailto:a@b.test"}},
      {"mail link from a frame", "mailto:a@b.test", std::nullopt, true, D::cancel, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one tab and one history, so what the case before left has to go first.
    browser.history.lock()->clear();
    external.clear();
    EXPECT_EQ(view(tab)->simulate_navigation(c.url, c.main_frame, c.gesture), c.decision);
    f.window_side.loop.run_pending();
    EXPECT_EQ(visits(), c.visits);
    EXPECT_EQ(external, c.external);
  }
  // The first case is the only one allowed, so its address must survive the three cancelled ones,
  // and none of them may leave the tab marked as loading.
  EXPECT_EQ(record(tab)->url, "https://a.test/page") << "refused loads leave the tab where it was";
  EXPECT_FALSE(record(tab)->loading);
}

// A load that fails, as the engine reports it (the page before reported at its finish, then an
// error page at the failed address): the page before keeps its one visit and the failed
// address is listed only once it loads.
TEST_F(TabEventWiringTest, AFailedLoadAndItsErrorPageAreNoVisits) {
  platform::fake::WebView* v = view(tab);
  v->simulate_navigation("https://a.test/");
  // The visit is recorded within the navigation call, so it can be read before the loop runs. The
  // fixed time makes the whole record comparable and would change if the finish reported again for
  // this page were taken as a new visit.
  browser.history.lock()->front().last = 5;
  v->simulate_failed_load("https://down.test/");
  f.window_side.loop.run_pending();
  EXPECT_EQ(browser.history.copy(), (std::vector<Visit>{{"https://a.test/", "", 5, 1}}));
  // The tab does move to the failed address, even though the history does not list it.
  EXPECT_EQ(record(tab)->url, "https://down.test/");
  EXPECT_FALSE(record(tab)->loading);
  v->simulate_navigation("https://down.test/");
  EXPECT_EQ(visits(), (std::vector<std::string>{"https://a.test/", "https://down.test/"}));
}

TEST_F(TabEventWiringTest, NewWindowsBecomeTabsAfterTheOpenerOrSizedPopups) {
  using Size = platform::Size;
  struct Case {
    const char* name;
    std::string url;
    std::optional<Size> size;
    bool gesture;  // a click or key of the person led to the request
    bool granted;
    std::optional<Size> popup;  // none: no pop-up window stays
    std::string new_tab;        // the URL of the tab after the opener; "" for none
  };
  // A requested width of 100 is raised to 320 while the height of 500 is kept. A request with
  // neither URL nor size gets 520 by 640 and stays a pop-up, whereas an unsized one with a web
  // address becomes a tab.
  const Case cases[] = {
      {"target=_blank https", "https://a.test/t", std::nullopt, true, true, std::nullopt,
       "https://a.test/t"},
      {"sized https", "https://a.test/p", Size{100, 500}, true, true, Size{320, 500}, ""},
      {"window.open() with no URL", "", std::nullopt, true, true, Size{520, 640}, ""},
      {"mailto", "mailto:a@b.test", std::nullopt, true, false, std::nullopt, ""},
      {"file", "file:///etc/passwd", Size{400, 400}, true, false, std::nullopt, ""},
      {"app page", "qmapp://localhost/browser/settings.html", std::nullopt, true, false,
       std::nullopt, ""},
      // What a page's script asks on its own opens nothing, a tab no more than a pop-up.
      {"script's window.open of a page", "https://a.test/t", std::nullopt, false, false,
       std::nullopt, ""},
      {"script's sized window.open", "https://a.test/p", Size{100, 500}, false, false, std::nullopt,
       ""},
      {"script's window.open()", "", std::nullopt, false, false, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = f.window_side.windows.windows().size();
    const std::size_t tab_count = tabs(window).size();
    const auto target = view(tab)->simulate_new_window(c.url, c.gesture);
    ASSERT_EQ(target.has_value(), c.granted);
    if (!target) {
      // A refusal must not leave a half-made window behind.
      EXPECT_EQ(f.window_side.windows.windows().size(), before);
      continue;
    }
    // Every granted request starts in a pop-up window, even one that ends as a tab. The size
    // reaches the handlers only with the ready call, so the choice between tab and pop-up cannot
    // be made before that.
    EXPECT_TRUE(target->window_label.starts_with("bpopup-"));
    EXPECT_EQ(target->view.label, target->window_label);
    EXPECT_EQ(target->view.user_agent, kDesktopUserAgent);
    grant(*target, c.size);
    platform::fake::Window* popup = native(target->window_label);
    ASSERT_EQ(popup != nullptr, c.popup.has_value());
    if (popup) {
      EXPECT_EQ(popup->inner_size(), *c.popup);
      EXPECT_EQ(f.window_side.windows.windows().back().visible, true);
      EXPECT_EQ(f.window_side.windows.windows().back().title, "Quillmark Browser");
      // Removes the pop-up, so the next case starts with just the browser window.
      popup->destroy();
    }
    if (c.new_tab.empty()) {
      EXPECT_EQ(tabs(window).size(), tab_count);
    } else {
      ASSERT_EQ(tabs(window).size(), tab_count + 1);
      // The opener is the first tab, so the place right after it is index 1; the new tab is also
      // made the active one.
      EXPECT_EQ(tabs(window)[1], *active(window));
      EXPECT_EQ(record(tabs(window)[1])->url, c.new_tab);
    }
  }
}

TEST_F(TabEventWiringTest, APopupKeepsItsOpenersPrivacyAndThePolicyAndClosesOnRequest) {
  const std::string priv = *create_browser_window(ui, true, "about:blank");
  const std::string opener = tabs(priv)[0];
  const auto target = view(opener)->simulate_new_window("https://a.test/", true);
  ASSERT_TRUE(target);
  // A private session is named by the label of its window, so the pop-up joins the session of its
  // opener's window.
  EXPECT_EQ(target->view.private_session, priv);
  // The size keeps it a pop-up, which keeps `v` valid for the checks below.
  platform::fake::WebView* v = grant(*target, platform::Size{400, 300});
  ASSERT_NE(v, nullptr);
  using D = platform::NavigationDecision;
  EXPECT_EQ(v->simulate_navigation("qmapp://localhost/browser/settings.html", true, true),
            D::cancel);
  EXPECT_EQ(v->simulate_navigation("file:///etc/passwd", true, true), D::cancel);
  EXPECT_EQ(v->simulate_navigation("https://b.test/", true, true), D::allow);
  // Its downloads are its opener's, so they stay private.
  ASSERT_TRUE(v->simulate_download(9, "https://b.test/f.zip", "f.zip", true));
  EXPECT_TRUE(browser.downloads.lock()->front().is_private);
  // The page closes its window: it goes after the call.
  v->handlers().close_requested();
  // The window is still there because destroying it inside the call would free the view whose
  // handler is running. Once the loop has run, `v` must not be used.
  EXPECT_NE(native(target->window_label), nullptr);
  f.window_side.loop.run_pending();
  EXPECT_EQ(native(target->window_label), nullptr);
}

// A filter with nothing but an id, which is what the fake view lists in content_filters.
class NamedFilter final : public platform::ContentFilter {
 public:
  explicit NamedFilter(std::string id) : id_(std::move(id)) {}
  const std::string& id() const override { return id_; }

 private:
  std::string id_;
};

// A pop-up blocks what its opener tab blocks: it starts with the tab's content filters.
TEST_F(TabEventWiringTest, APopupTakesItsOpenersContentFilters) {
  // Set on the view directly, so the pop-up has to take them from its opener's view. The
  // comparison below also checks that their order is kept.
  view(tab)->set_content_filters(
      {std::make_shared<NamedFilter>("network"), std::make_shared<NamedFilter>("cosmetic")});
  const auto target = view(tab)->simulate_new_window("https://a.test/", true);
  ASSERT_TRUE(target);
  EXPECT_TRUE(target->window_label.starts_with("bpopup-"));
  platform::fake::WebView* v = grant(*target, platform::Size{400, 300});
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->content_filters, (std::vector<std::string>{"network", "cosmetic"}));
}

TEST_F(TabEventWiringTest, ATabDownloadAddsAListEntryThatEnds) {
  ASSERT_TRUE(view(tab)->simulate_download(7, "https://a.test/f.zip", "f.zip", true));
  const auto list = *browser.downloads.lock();
  // The download has started and finished within the call, so one entry that is already done shows
  // that the end updated the entry the start had added.
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list.front().url, "https://a.test/f.zip");
  EXPECT_EQ(list.front().name, "f.zip");
  EXPECT_EQ(list.front().state, "done");
}

}  // namespace
}  // namespace qm::browser
