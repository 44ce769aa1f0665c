/*
 * Exercises the fake windows, their web views and menus as both the program and the user would.
 * Tests build a window through the manager, act on it through the plain interface, then fetch the
 * fake object to close it, click its menus or simulate navigation. Handlers set by the test make
 * the decisions and log what reached them. Calls have to come from the UI thread, which one death
 * test checks.
 */
#include "platform/fake/fake_platform.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace qm::platform {
namespace {

TEST(FakeWindows, CloseCanBePreventedAndDestroyIsReported) {
  fake::Platform p;
  std::vector<std::string> events;
  p.windows.add_event_handler([&](const std::string& label, WindowEvent& ev) {
    if (ev.kind == WindowEvent::Kind::close_requested) {
      events.push_back("close " + label);
      // The event is passed by mutable reference, so this write is the answer the window reads
      // back. Only "main" refuses to close.
      ev.prevent_close = label == "main";
    }
    if (ev.kind == WindowEvent::Kind::destroyed) events.push_back("destroyed " + label);
  });
  p.windows.create_window({.label = "main"});
  p.windows.create_window({.label = "viewer-0"});
  EXPECT_EQ(p.windows.create_window({.label = "main"}), nullptr);  // label taken
  // Returns whether the window really closed: false for the prevented one, true for the viewer.
  EXPECT_FALSE(p.windows.fake_window("main")->user_close());
  EXPECT_TRUE(p.windows.fake_window("viewer-0")->user_close());
  // A prevented close leaves no destroyed event, and the window stays in the list below.
  EXPECT_EQ(events,
            (std::vector<std::string>{"close main", "close viewer-0", "destroyed viewer-0"}));
  ASSERT_EQ(p.windows.windows().size(), 1u);
  EXPECT_EQ(p.windows.windows()[0].label, "main");
}

TEST(FakeWindows, ViewsStackAndLabelsAreUniqueAcrossWindows) {
  fake::Platform p;
  auto* w = p.windows.create_window({.label = "browser-1"});
  auto* w2 = p.windows.create_window({.label = "browser-2"});
  ASSERT_NE(w->add_web_view({.label = "bchrome-1", .bounds = Rect{0, 0, 800, 80}}), nullptr);
  ASSERT_NE(w->add_web_view({.label = "btab-1-1"}), nullptr);
  // View labels are looked up through the manager without naming a window, so a second window may
  // not reuse one. The failed attempt leaves the first view in place.
  EXPECT_EQ(w2->add_web_view({.label = "btab-1-1"}), nullptr);
  EXPECT_TRUE(w->raise_web_view("bchrome-1"));
  // The list runs from bottom to top. bchrome-1 was added first and lay lowest until the raise
  // moved it to the end.
  EXPECT_EQ(p.windows.fake_window("browser-1")->stacking(),
            (std::vector<std::string>{"btab-1-1", "bchrome-1"}));
  EXPECT_EQ(p.windows.web_view("btab-1-1")->window_label(), "browser-1");
}

TEST(FakeWindows, MenuClicksReachTheOneHandlerAndCheckItemsFlip) {
  fake::Platform p;
  std::vector<std::string> clicks;
  p.windows.set_menu_handler(
      [&](const std::string& win, const std::string& id) { clicks.push_back(win + ":" + id); });
  auto* w = p.windows.create_window({.label = "browser-1"});
  w->set_menu_bar({MenuItem::submenu(
      "br:menu_view", "View",
      {MenuItem::check("br:bookmarks_bar", "Show Bookmarks Bar", false), MenuItem::separator(),
       MenuItem::item("br:reload", "Reload Page", "CmdOrCtrl+R")})});
  auto* fw = p.windows.fake_window("browser-1");
  // The click flips the check mark itself; the handler only logs the id.
  EXPECT_TRUE(fw->click_menu_item("br:bookmarks_bar"));
  EXPECT_TRUE(fw->menu_item("br:bookmarks_bar")->checked);
  EXPECT_TRUE(w->set_menu_item_enabled("br:reload", false));
  // A disabled item swallows the click: the result is false and the handler is not called.
  EXPECT_FALSE(fw->click_menu_item("br:reload"));
  EXPECT_FALSE(w->set_menu_item_checked("br:reload", true));  // not a check item
  EXPECT_FALSE(w->set_menu_item_text("nope", "x"));
  EXPECT_TRUE(w->set_menu_item_text("br:menu_view", "देखें"));  // a submenu title, translated
  EXPECT_EQ(fw->menu_item("br:menu_view")->text, "देखें");
  // A submenu title can be found and renamed by id but is not clickable, so clicks keeps its
  // single entry.
  EXPECT_FALSE(fw->click_menu_item("br:menu_view"));
  EXPECT_EQ(clicks, (std::vector<std::string>{"browser-1:br:bookmarks_bar"}));
}

// A worker touching a window, a view or the manager is a bug the fake stops at once, naming the
// call; the same call posted to the UI thread goes through.
TEST(FakeWindowsDeathTest, CallsOffTheUiThreadAbortNamingTheMethod) {
  // This style re-executes the test binary for each death check instead of carrying on in a forked
  // copy, so the outcome does not depend on which threads exist at the fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Pairs a call with the name the abort message must give. Each call gets the platform, a window
  // and a view, and uses the one it needs.
  struct Case {
    const char* method;
    std::function<void(fake::Platform&, Window&, WebView&)> call;
  };
  const Case cases[] = {
      {"fake::Window::set_title", [](fake::Platform&, Window& w, WebView&) { w.set_title("t"); }},
      {"fake::Window::is_visible", [](fake::Platform&, Window& w, WebView&) { w.is_visible(); }},
      {"fake::WindowManager::create_window",
       [](fake::Platform& p, Window&, WebView&) { p.windows.create_window({.label = "w2"}); }},
      {"fake::WebView::navigate",
       [](fake::Platform&, Window&, WebView& v) { v.navigate("https://example.org/"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    // A fresh platform for each case is required: on a shared one the label "w" would be taken the
    // second time, and create_window would return null for the dereference below.
    fake::Platform p;
    Window& w = *p.windows.create_window({.label = "w"});
    WebView& v = *w.add_web_view({.label = "v"});
    // Makes the call on a new thread and waits for it, so the abort comes while the death check is
    // still watching.
    auto on_worker = [&] { std::thread([&] { c.call(p, w, v); }).join(); };
    EXPECT_DEATH(on_worker(), std::string(c.method) + " called off the UI thread");
    // Runs the same call on this thread through the queue, which shows that the thread, not the
    // call, caused the abort.
    p.loop.post([&] { c.call(p, w, v); });
    EXPECT_EQ(p.loop.run_pending(), 1);
  }
}

TEST(FakeWebView, NavigationPolicyDecidesAndFramesNeverMoveTheView) {
  fake::Platform p;
  auto* w = p.windows.create_window({.label = "main"});
  // The cast is valid because the fake manager makes fake views; it opens up handlers() and the
  // simulate methods.
  auto* v = static_cast<fake::WebView*>(w->add_web_view({.label = "main"}));
  std::vector<std::string> asked;
  v->handlers().navigation = [&](const NavigationRequest& r) {
    asked.push_back(r.url);
    return r.url.find("blocked") == std::string::npos ? NavigationDecision::allow
                                                      : NavigationDecision::cancel;
  };
  v->navigate("https://localhost/a");
  EXPECT_EQ(v->simulate_navigation("https://localhost/blocked"), NavigationDecision::cancel);
  // The policy is asked about this one too, which makes three requests with the navigate and the
  // blocked one, but the view keeps its url.
  v->simulate_navigation("https://frame.example/", std::nullopt);
  EXPECT_EQ(v->url(), "https://localhost/a");
  EXPECT_EQ(asked.size(), 3u);
  std::vector<std::string> responses;
  v->handlers().main_frame_response = [&](const std::string& url) {
    responses.push_back(url);
    return NavigationDecision::cancel;
  };
  // The navigation policy allows this url, and the response handler then cancels it. Either step
  // can stop the load, and the url changes only when both let it through.
  EXPECT_EQ(v->simulate_navigation("https://localhost/b"), NavigationDecision::cancel);
  // Marked as not the main frame, so the response handler is not asked and responses holds only
  // the first url.
  v->simulate_navigation("https://frame.example/2", false);
  EXPECT_EQ(v->url(), "https://localhost/a");
  EXPECT_EQ(responses, (std::vector<std::string>{"https://localhost/b"}));
}

}  // namespace
}  // namespace qm::platform
