/*
 * Checks WorkerPool through the futures that spawn and spawn_blocking return, from results and
 * exceptions to thread counts and shutdown. Two small helpers hold tasks in place, one until the
 * test opens it and one until enough tasks have arrived, so concurrency is forced rather than
 * hoped for. Their waits return false after 20 seconds, and most tasks pass that on through their
 * future. Tasks capture locals by reference, so those locals either outlive the pool or stay in
 * scope until the futures have been collected.
 */
#include "util/worker_pool.h"
#include "support/run_until.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>

namespace qm::util {
namespace {

using namespace std::chrono_literals;

// A gate that tasks wait at, with a bound so that a broken pool fails instead of hanging.
class Gate {
 public:
  void open() {
    {
      // The flag changes under the mutex, so a waiter cannot test it, miss the notification and
      // then sleep. It never goes back to false, so late waiters pass at once.
      std::lock_guard lock(mu_);
      open_ = true;
    }
    cv_.notify_all();
  }
  bool wait() {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, 20s, [this] { return open_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

// Counts arrivals; each waits until `n` have arrived, which needs `n` tasks running at once.
class Rendezvous {
 public:
  explicit Rendezvous(int n) : n_(n) {}
  bool arrive_and_wait() {
    std::unique_lock lock(mu_);
    // With n = 3 the first two arrivals sleep; the third makes the count 3, wakes them and finds
    // its own condition already true.
    if (++count_ == n_) cv_.notify_all();
    return cv_.wait_for(lock, 20s, [this] { return count_ >= n_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int n_;
  int count_ = 0;
};

TEST(WorkerPool, FuturesCarryResultsAndExceptions) {
  WorkerPool pool({.async_threads = 2, .blocking_max = 2});
  auto a = pool.spawn([] { return 6 * 7; });
  // The captured unique_ptr makes this lambda move-only, so the line compiles only while the pool
  // accepts callables that cannot be copied.
  auto b = pool.spawn_blocking([s = std::make_unique<std::string>("moved in")] { return *s; });
  auto c = pool.spawn([]() -> int { throw std::runtime_error("task failed"); });
  auto d = pool.spawn_blocking([] { throw std::runtime_error("blocking failed"); });
  EXPECT_EQ(a.get(), 42);
  EXPECT_EQ(b.get(), "moved in");
  EXPECT_THROW(c.get(), std::runtime_error);
  EXPECT_THROW(d.get(), std::runtime_error);
}

TEST(WorkerPool, AsyncThreadsRunTasksSideBySide) {
  constexpr int kThreads = 4;
  WorkerPool pool({.async_threads = kThreads});
  // If fewer than four tasks ran at once, the early ones would hold their threads until the
  // timeout and their futures would yield false.
  Rendezvous all(kThreads);
  std::vector<std::future<bool>> done;
  for (int i = 0; i < kThreads; ++i)
    done.push_back(pool.spawn([&] { return all.arrive_and_wait(); }));
  for (auto& f : done) EXPECT_TRUE(f.get());
}

TEST(WorkerPool, BlockingPoolGrowsUpToItsBound) {
  WorkerPool pool({.async_threads = 1, .blocking_max = 3});
  EXPECT_EQ(pool.blocking_threads(), 0u);
  Rendezvous three(3);
  Gate gate;
  std::atomic<int> running{0}, most{0};
  std::vector<std::future<bool>> done;
  for (int i = 0; i < 5; ++i) {
    done.push_back(pool.spawn_blocking([&, i] {
      const int now = ++running;
      // Raises the maximum without a lock. A failed exchange reloads seen, so the loop ends once
      // the stored value is at least now.
      int seen = most.load();
      while (seen < now && !most.compare_exchange_weak(seen, now)) {
      }
      // Tasks 0 to 2 meet and then keep their threads at the gate. Tasks 3 and 4 finish as soon as
      // they get a thread, so a fourth thread would push the maximum to 4.
      const bool ok = i < 3 ? three.arrive_and_wait() && gate.wait() : true;
      --running;
      return ok;
    }));
  }
  EXPECT_EQ(pool.blocking_threads(), 3u);
  gate.open();
  for (auto& f : done) EXPECT_TRUE(f.get());
  EXPECT_EQ(most.load(), 3);
  EXPECT_EQ(pool.blocking_threads(), 3u);  // finished threads wait for more work
}

TEST(WorkerPool, IdleBlockingThreadsEndAndComeBack) {
  WorkerPool pool({.async_threads = 1, .blocking_max = 4, .blocking_idle = 20ms});
  EXPECT_EQ(pool.spawn_blocking([] { return 1; }).get(), 1);
  (void)qm::testing::run_until([&] { return pool.blocking_threads() == 0; }, 20s);
  EXPECT_EQ(pool.blocking_threads(), 0u);
  EXPECT_EQ(pool.spawn_blocking([] { return 2; }).get(), 2);
}

TEST(WorkerPool, ShutdownRunsWhatWasQueued) {
  // The counter, gate and futures are declared outside the block because queued tasks still use
  // them while the pool is being destroyed.
  std::atomic<int> ran{0};
  Gate gate;
  std::vector<std::future<void>> futures;
  {
    WorkerPool pool({.async_threads = 1, .blocking_max = 1});
    // These two tasks occupy the only thread of each kind, so the 40 counting tasks pile up behind
    // them.
    futures.push_back(pool.spawn([&] { gate.wait(); }));
    futures.push_back(pool.spawn_blocking([&] { gate.wait(); }));
    for (int i = 0; i < 20; ++i) {
      futures.push_back(pool.spawn([&] { ++ran; }));
      futures.push_back(pool.spawn_blocking([&] { ++ran; }));
    }
    gate.open();
  }
  EXPECT_EQ(ran.load(), 40);
  for (auto& f : futures) EXPECT_EQ(f.wait_for(0s), std::future_status::ready);
}

TEST(WorkerPool, GlobalPoolIsOneInstance) {
  WorkerPool* seen = nullptr;
  // Asking from another thread shows that the instance is not per thread. The join makes the write
  // to seen visible here.
  std::thread t([&] { seen = &WorkerPool::global(); });
  t.join();
  EXPECT_EQ(seen, &WorkerPool::global());
  EXPECT_EQ(WorkerPool::global().spawn([] { return 3; }).get(), 3);
  EXPECT_EQ(WorkerPool::global().spawn_blocking([] { return 4; }).get(), 4);
}

}  // namespace
}  // namespace qm::util
