/*
 * Runs run_on_main, quit, timers and the UI thread check against a fake loop, with the test's own
 * thread as the UI thread. Queued closures run when a test calls run or run_pending, and timers
 * fire through advance, so timer results do not depend on real time. Workers are joined before a
 * test reads what they wrote.
 */
#include "platform/event_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/fake/fake_event_loop.h"

namespace qm::platform {
namespace {

using namespace std::chrono_literals;

TEST(RunOnMain, RunsAtOnceOnTheUiThread) {
  fake::EventLoop loop;
  auto r = run_on_main(
      loop, [] { return 42; }, 0ms);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, 42);
  EXPECT_EQ(loop.run_pending(), 0);  // nothing was queued
}

TEST(RunOnMain, OtherThreadGetsTheResultComputedOnTheUiThread) {
  fake::EventLoop loop;
  std::optional<std::string> got;
  std::atomic<bool> ran_on_ui{false};
  std::thread worker([&] {
    got = run_on_main(
        loop,
        [&] {
          ran_on_ui = loop.is_ui_thread();
          return std::string("done");
        },
        10s);
    // Comes after run_on_main has returned, so run() below keeps serving until the closure is
    // done.
    loop.quit(7);
  });
  EXPECT_EQ(loop.run(), 7);
  worker.join();
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, "done");
  EXPECT_TRUE(ran_on_ui);
}

TEST(RunOnMain, TimesOutWhenTheUiThreadDoesNotRunIt) {
  fake::EventLoop loop;
  // Starts with a value, so an empty result later proves the timeout was written.
  std::optional<std::monostate> got{std::monostate{}};
  auto counter = std::make_shared<int>(0);
  std::thread worker([&] {
    got = run_on_main(
        loop, [counter] { ++*counter; }, 50ms);
  });
  worker.join();
  EXPECT_FALSE(got.has_value());
  // The closure still runs later, safely, because it owns what it touches.
  EXPECT_EQ(loop.run_pending(), 1);
  EXPECT_EQ(*counter, 1);
}

TEST(Quit, BeforeRunMakesRunAnswerAtOnce) {
  fake::EventLoop loop;
  loop.quit(3);
  EXPECT_EQ(loop.run(), 3);
  // The quit sits inside a posted closure, so run() must process the queue before it can answer 4.
  std::thread t([&] { loop.post([&] { loop.quit(4); }); });
  t.join();
  EXPECT_EQ(loop.run(), 4);  // the first quit was answered and does not linger
}

TEST(Timers, OneShotRepeatAndCancel) {
  fake::EventLoop loop;
  int once = 0, repeat = 0, cancelled = 0;
  loop.add_timer(100, false, [&] { ++once; });
  TimerId r = loop.add_timer(30, true, [&] { ++repeat; });
  TimerId c = loop.add_timer(50, false, [&] { ++cancelled; });
  loop.cancel_timer(c);
  loop.advance(99);
  EXPECT_EQ(once, 0);
  EXPECT_EQ(repeat, 3);
  loop.advance(1);
  EXPECT_EQ(once, 1);
  loop.advance(1000);
  EXPECT_EQ(once, 1);
  // 1100 ms have passed in all, and 1100 / 30 gives 36 firings, the last at 1080.
  EXPECT_EQ(repeat, 36);
  EXPECT_EQ(cancelled, 0);
  loop.cancel_timer(r);
  loop.advance(1000);
  EXPECT_EQ(repeat, 36);
  EXPECT_EQ(loop.timer_count(), 0u);
}

TEST(Timers, ATimerMayCancelItselfWhileRunning) {
  fake::EventLoop loop;
  int n = 0;
  TimerId id = 0;
  // Captures id by reference because its value is assigned only after add_timer returns.
  id = loop.add_timer(10, true, [&] {
    if (++n == 2) loop.cancel_timer(id);
  });
  loop.advance(100);
  EXPECT_EQ(n, 2);
}

TEST(RequireUiThread, AbortsOffTheUiThread) {
  fake::EventLoop loop;
  require_ui_thread(loop, "test");  // fine here
  EXPECT_DEATH(
      {
        std::thread t([&] { require_ui_thread(loop, "window call"); });
        t.join();
      },
      "window call called off the UI thread");
}

}  // namespace
}  // namespace qm::platform
