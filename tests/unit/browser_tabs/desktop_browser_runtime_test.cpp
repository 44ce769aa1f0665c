/*
 * Drives a browser runtime on fake windows and an event loop stepped by hand, then checks the
 * tabs, windows, downloads and view bounds that each entry point leaves behind. The tests read the
 * shared browser state through its locks and reach fake windows by label, so they depend on the
 * order in which windows and tabs are created. Work requested from another thread takes effect
 * once the test runs the loop.
 */
#include "browser/desktop_browser_runtime.h"

#include <gtest/gtest.h>

#include "browser/model/labels.h"
#include "browser/opening/browser_windows.h"
#include "browser/pages/internal_pages.h"
#include "browser/state/browser_state.h"
#include "browser/tabs/tabs.h"
#include "browser/window_events.h"
#include "browser_ui_fixture.h"
#include "config/origin.h"

namespace qm::browser {
namespace {

class Runtime : public testing::RuntimeTest {
 protected:
  std::vector<std::string> urls() {
    std::vector<std::string> out;
    // Each listed label must still have a URL, as the result is dereferenced unchecked. The label
    // order is kept, so comparisons also check where a tab stands.
    for (const std::string& t : all_tab_labels(runtime.ui().browser))
      out.push_back(*tab_url(runtime.ui().browser, t));
    return out;
  }
};

TEST_F(Runtime, InternalLinksOpenTheirPages) {
  struct Case {
    const char* link;
    std::optional<std::string> opens;
  };
  // Whatever follows the page name is ignored, so "settings/x?y" opens the settings page. An
  // unknown name or a link without a scheme leaves the tabs alone.
  const Case cases[] = {
      {"quillmk://history", internal_page_address("history")},
      {"quillmk://settings/x?y", internal_page_address("settings")},
      {"quillmk://nothing", std::nullopt},
      {"history", std::nullopt},  // no "://"
  };
  for (const Case& c : cases) {
    // The cases share one runtime and their tabs pile up, so each compares with the list just
    // before it and expects its own tab last.
    const std::vector<std::string> before = urls();
    runtime.open_internal_link(app, c.link);
    std::vector<std::string> want = before;
    if (c.opens) want.push_back(*c.opens);
    EXPECT_EQ(urls(), want) << c.link;
  }
  // The first "://" ends the scheme; a second one stays in the name.
  EXPECT_EQ(internal_link_name("quillmk://a://b"), "a://b");
}

TEST_F(Runtime, RequestOpenUrlFromAnotherThreadOpensOnTheUiThread) {
  std::thread([&] { runtime.request_open_url(app, "https://from.thread/"); }).join();
  // The thread has been joined, so its request is already queued; an empty list shows that the
  // call itself opened nothing.
  EXPECT_TRUE(urls().empty());
  f.window_side.loop.run_pending();
  EXPECT_EQ(urls(), std::vector<std::string>{"https://from.thread/"});
}

// Without a plain window the gate opens one; with one, the link is its new active tab.
TEST_F(Runtime, OpenUrlUsesThePlainWindowForLinks) {
  BrowserUi& ui = runtime.ui();
  auto tabs = [&](const std::string& window) { return ui.browser.windows.lock()->at(window).tabs; };
  open_url_in_browser(ui, "https://first.test/");
  ASSERT_EQ(ui.browser.windows.lock()->size(), 1u);
  // The private window is now the newest one, so a link that still lands in "browser-1" was placed
  // by privacy and not by age.
  const auto priv = *create_browser_window(ui, true, std::nullopt);
  open_url_in_browser(ui, "https://second.test/");
  EXPECT_EQ(tabs("browser-1").size(), 2u);
  EXPECT_EQ(tabs(priv).size(), 1u);
  EXPECT_EQ(tabs("browser-1")[1].url, "https://second.test/");
  const std::string opened = tabs("browser-1")[1].id;
  EXPECT_EQ(ui.browser.windows.lock()->at("browser-1").active, opened);
}

TEST_F(Runtime, TheSelfTestsTabOpensInAWindowOfItsPrivacy) {
  struct Case {
    bool is_private;
    const char* url;
    const char* window;  // where the tab is
  };
  // The cases build on each other: the third finds the private window that the first opened. The
  // second window is "browser-3", as labels step by two when each window opens with one tab.
  const Case cases[] = {
      {true, "https://p1.test/", "browser-1"},  // a window is opened for it
      {false, "https://n1.test/", "browser-3"},
      {true, "https://p2.test/", "browser-1"},  // a tab in the existing one
  };
  for (const Case& c : cases) {
    const auto tab = open_test_tab(runtime.ui(), c.url, c.is_private);
    ASSERT_TRUE(tab) << c.url;
    EXPECT_EQ(window_label_of_tab(*tab), c.window);
    EXPECT_EQ(tab_url(runtime.ui().browser, *tab), c.url);
  }
}

TEST_F(Runtime, ARefusedGateSendsTheMainWindowToSignIn) {
  // The leading false is the gate's refusal. Four entry points make four sign-ins, one for each
  // call.
  runtime.open_browser_window_main(false, false, std::nullopt);
  runtime.open_url_in_browser_main(false, "https://a.test/");
  runtime.open_file_in_browser_main(false, "/tmp/a.txt");
  runtime.show_browser_main(false);
  EXPECT_EQ(outside.signins, 4);
  EXPECT_TRUE(runtime.ui().browser.windows.lock()->empty());
}

TEST_F(Runtime, DestroyingAPrivateWindowDropsEveryPrivateDownload) {
  runtime.open_browser_window_main(true, true, std::nullopt);
  runtime.open_browser_window_main(true, true, std::nullopt);
  runtime.open_url_in_browser_main(true, "https://plain.test/");
  Browser& browser = runtime.ui().browser;
  *browser.downloads.lock() = {Download{.id = "a", .is_private = true},
                               Download{.id = "b", .is_private = false},
                               Download{.id = "c", .is_private = true}};
  f.window_side.windows.fake_window("browser-5")->destroy();  // the plain one
  EXPECT_EQ(browser.downloads.lock()->size(), 3u);
  // "browser-3" is private and still open, yet both private downloads go: closing one private
  // window clears them all.
  f.window_side.windows.fake_window("browser-1")->destroy();
  EXPECT_EQ(browser.downloads.copy(), (std::vector<Download>{Download{.id = "b"}}));
  EXPECT_EQ(browser.windows.lock()->size(), 1u);
}

TEST_F(Runtime, TheLayoutFollowsTheContentAreaBelowTheMenuBar) {
  runtime.open_url_in_browser_main(true, "https://a.test/");
  platform::fake::Window* w = f.window_side.windows.fake_window("browser-1");
  w->set_menu_bar({platform::MenuItem::item("br:file", "File")});
  w->set_inner_size({1000, 600});
  const std::string tab = all_tab_labels(runtime.ui().browser).at(0);
  // The menu bar takes height from the view but does not move its top, which is measured inside
  // the content area.
  EXPECT_EQ(f.window_side.windows.fake_view(tab)->bounds(),
            (platform::Rect{0, 84, 1000, 600 - w->menu_bar_height - 84}));
}

}  // namespace
}  // namespace qm::browser
