#include "browser/tabs/tab_event_wiring.h"

#include <gtest/gtest.h>

#include "browser/windows/browser_windows.h"
#include "browser_ui_fixture.h"
#include "services/notices/notices.h"

namespace qm::browser {
namespace {

using testing::BrowserUiTest;

// The tab handlers as the program installs them, on the fake platform's tab views.
class TabEventWiringTest : public BrowserUiTest {
 protected:
  TabEventWiringTest() : wiring([this]() -> BrowserUi& { return ui; }, notices, outside()) {
    ui.hooks.tab_events = wiring.handlers();
    f.user_folders.download = files.dir.path() / "Downloads";
    window = *create_browser_window(ui, false, "about:blank");
    tab = tabs(window)[0];
  }
  NavigationActions outside() {
    NavigationActions a;
    a.open_url_external = [this](const util::Url& url) { external.push_back(url.href()); };
    return a;
  }
  std::vector<std::string> visits() {
    std::vector<std::string> out;
    for (const Visit& v : *browser.history.lock()) out.push_back(v.url);
    return out;
  }

  services::Notices notices;
  std::vector<std::string> external;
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
    browser.history.lock()->clear();
    external.clear();
    EXPECT_EQ(view(tab)->simulate_navigation(c.url, c.main_frame, c.gesture), c.decision);
    f.window_side.loop.run_pending();
    EXPECT_EQ(visits(), c.visits);
    EXPECT_EQ(external, c.external);
  }
  EXPECT_EQ(record(tab)->url, "https://a.test/page") << "refused loads leave the tab where it was";
  EXPECT_FALSE(record(tab)->loading);
}

TEST_F(TabEventWiringTest, ATabDownloadAddsAListEntryThatEnds) {
  ASSERT_TRUE(view(tab)->simulate_download(7, "https://a.test/f.zip", "f.zip", true));
  const auto list = *browser.downloads.lock();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list.front().url, "https://a.test/f.zip");
  EXPECT_EQ(list.front().name, "f.zip");
  EXPECT_EQ(list.front().state, "done");
}

}  // namespace
}  // namespace qm::browser
