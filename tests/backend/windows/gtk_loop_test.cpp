// The GTK event loop: posting from threads, run-on-main and timers.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "gtk_test_support.h"

namespace qm::platform::gtk::testing {
namespace {

using namespace std::chrono_literals;

TEST(GtkLoop, RunOnMainFromAWorkerAndQuitWithACode) {
  auto& loop = platform().loop;
  std::optional<int> got;
  std::atomic<bool> on_ui{false};
  // The worker blocks in run_on_main until loop.run() below takes up its function, so quit(9) is
  // asked for only after the answer 5 or the 10 s limit.
  std::thread worker([&] {
    got = run_on_main(
        loop,
        [&] {
          on_ui = loop.is_ui_thread();
          return 5;
        },
        10s);
    loop.quit(9);
  });
  EXPECT_EQ(loop.run(), 9);
  // The join comes before got is read: got is a plain optional that the worker writes.
  worker.join();
  EXPECT_EQ(got, 5);
  EXPECT_TRUE(on_ui);
}

TEST(GtkLoop, QuitBeforeRunEndsTheNextRunAtOnce) {
  auto& loop = platform().loop;
  loop.quit(2);
  EXPECT_EQ(loop.run(), 2);
  // A second run shows that the early quit was used up: were it still pending, this run would
  // answer 2 and not 0.
  loop.post([&] { loop.quit(0); });
  EXPECT_EQ(loop.run(), 0);
}

TEST(GtkLoop, TimersRepeatAndCancel) {
  auto& loop = platform().loop;
  int once = 0, repeat = 0;
  loop.add_timer(30, false, [&] { ++once; });
  TimerId r = loop.add_timer(10, true, [&] { ++repeat; });
  TimerId c = loop.add_timer(20, false, [&] { ADD_FAILURE() << "cancelled timer ran"; });
  loop.cancel_timer(c);
  ASSERT_TRUE(run_until([&] { return once == 1 && repeat >= 3; }, 30s));
  loop.cancel_timer(r);
  int seen = repeat;
  // A later timer has run: the cancelled one had its turns before it.
  bool later = false;
  // At 50 ms this timer leaves room for about five periods of the 10 ms one.
  loop.add_timer(50, false, [&] { later = true; });
  ASSERT_TRUE(run_until([&] { return later; }, 30s));
  EXPECT_EQ(repeat, seen);
  EXPECT_EQ(once, 1);
}

}  // namespace
}  // namespace qm::platform::gtk::testing
