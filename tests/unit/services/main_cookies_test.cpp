/*
 * Exercises the cookie headers built from the main web view's cookies, first against an in-memory
 * store and then through `WebViewCookieStore` on a fake platform. The header functions ask a store
 * for one host's cookies and join them. The web view store posts a closure to the event loop and
 * blocks its caller until the closure answers, the bound passes or the loop has ended. For that
 * reason the tests that need an answer run the loop on their own thread and call the store from a
 * worker, which posts the quit last.
 */
#include "services/cookies/main_cookies.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/fake/fake_platform.h"
#include "support/fake_cookie_store.h"

namespace qm::services {
namespace {

using qm::testing::FakeCookieStore;

TEST(MainCookies, HeadersFromTheMainWebViewsCookies) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> cookies;
    bool has_main = true;
    // An empty optional here and in `session` means that no header is expected at all, which is
    // not the same as an empty header.
    std::optional<std::string> header;
    std::optional<std::string> session;
  };
  // The session header is all or nothing: with a cookie named exactly `qmk_session` it equals the
  // full header, without one there is none. Names are compared whole and by case, so `QMK_SESSION`
  // and `qmk_session2` appear in the plain header only.
  const Case cases[] = {
      {"no cookies", {}, true, {}, {}},
      {"service cookies without the session",
       {{"a", "1"}, {"quillmk.lang", "ne"}},
       true,
       "a=1; quillmk.lang=ne",
       {}},
      {"with the session: every cookie in order",
       {{"a", "1"}, {"qmk_session", "t"}, {"b", ""}},
       true,
       "a=1; qmk_session=t; b=",
       "a=1; qmk_session=t; b="},
      {"another name that looks alike",
       {{"QMK_SESSION", "t"}, {"qmk_session2", "t"}},
       true,
       "QMK_SESSION=t; qmk_session2=t",
       {}},
      {"no main web view", {{"qmk_session", "t"}}, false, {}, {}},
  };
  for (const Case& c : cases) {
    FakeCookieStore store;
    store.has_main = c.has_main;
    for (const auto& [name, value] : c.cookies) store.add(name, value);
    EXPECT_EQ(cookie_header_for_host(store, "svc.test"), c.header) << c.name;
    EXPECT_EQ(session_cookie_header(store, "svc.test"), c.session) << c.name;
  }
}

TEST(MainCookies, AHostThatMakesNoUrlAsksNothing) {
  FakeCookieStore store;
  store.add("qmk_session", "t");
  // A space, a port that is not a number and an empty host each fail before the store is asked,
  // which the empty `asked` list shows.
  for (const char* host : {"bad host", "svc.test:port", ""}) {
    EXPECT_FALSE(main_cookies_for_host(store, host)) << host;
  }
  EXPECT_TRUE(store.asked.empty());
  ASSERT_TRUE(main_cookies_for_host(store, "svc.test"));
  EXPECT_EQ(store.asked, std::vector<std::string>{"https://svc.test/"});
}

// The web view's store answers on the UI thread; a worker posts there and waits.
TEST(WebViewCookieStore, WorkersReachTheMainViewThroughTheUiThread) {
  platform::fake::Platform p;
  auto* main = p.windows.create_window({.label = "main", .title = "Q"});
  ASSERT_NE(main, nullptr);
  main->add_web_view({.label = "main", .url = "https://svc.test/"});
  WebViewCookieStore store(p.loop, p.windows, std::chrono::seconds(20));
  std::optional<std::vector<platform::Cookie>> listed;
  bool set = false;
  std::thread worker([&] {
    platform::Cookie cookie;
    cookie.name = "quillmk.lang";
    cookie.value = "hi";
    cookie.domain = "svc.test";
    cookie.secure = true;
    set = store.set_cookie(cookie);
    listed = store.cookies("https://svc.test/");
    // Posted after both calls have returned, so the loop cannot quit while one of their closures
    // is still waiting to run.
    p.loop.post([&] { p.loop.quit(0); });
  });
  p.loop.run();
  worker.join();
  EXPECT_TRUE(set);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].value, "hi");
}

TEST(WebViewCookieStore, NoMainViewOrNoAnswerInTimeGivesNothing) {
  platform::fake::Platform p;
  WebViewCookieStore store(p.loop, p.windows, std::chrono::milliseconds(50));
  // The loop is not running: the worker's wait ends at the time-out.
  std::optional<std::vector<platform::Cookie>> listed = std::vector<platform::Cookie>{};
  // Both results start as the opposite of what is expected, so a call that gave back its input
  // state would be noticed.
  bool set = true;
  std::thread([&] {
    listed = store.cookies("https://svc.test/");
    set = store.set_cookie(platform::Cookie{});
  }).join();
  EXPECT_FALSE(listed);
  EXPECT_FALSE(set);
  // Run late, the closures find no main view and answer nobody.
  EXPECT_EQ(p.loop.run_pending(), 2);

  // With a running loop and a long bound the closure gets its turn, and it finds no window because
  // none was created on `p`.
  WebViewCookieStore patient(p.loop, p.windows, std::chrono::seconds(20));
  std::thread worker([&] {
    listed = patient.cookies("https://svc.test/");
    p.loop.post([&] { p.loop.quit(0); });
  });
  p.loop.run();
  worker.join();
  EXPECT_FALSE(listed) << "no main web view";
}

// A loop that has ended runs nothing posted to it.
struct EndedLoop final : platform::EventLoop {
  int run() override { return 0; }
  void quit(int) override {}
  // The closure is dropped unrun, so a store that waited for its answer alone would block for the
  // full bound.
  void post(std::function<void()>) override {}
  platform::TimerId add_timer(unsigned, bool, std::function<void()>) override { return 1; }
  void cancel_timer(platform::TimerId) override {}
  bool is_ui_thread() const override { return false; }
  bool ended() const override { return true; }
};

// Quitting must not wait out a worker's bound: once the loop has ended the worker stops waiting.
TEST(WebViewCookieStore, AWorkerStopsWaitingOnceTheLoopHasEnded) {
  platform::fake::Platform p;
  EndedLoop ended;
  // With a bound of one hour, a store that missed the ended loop would hang here instead of
  // passing late.
  WebViewCookieStore store(ended, p.windows, std::chrono::hours(1));
  EXPECT_FALSE(store.cookies("https://svc.test/"));
  EXPECT_FALSE(store.set_cookie(platform::Cookie{}));
}

}  // namespace
}  // namespace qm::services
