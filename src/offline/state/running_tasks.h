#pragma once

#include <condition_variable>
#include <mutex>
#include <utility>

#include "util/worker_pool.h"

namespace qm::offline {

// The tasks a part started on the blocking pool, so that it can wait for them before it goes:
// they reach the part, and the pool outlives it.
class RunningTasks {
 public:
  RunningTasks() = default;
  RunningTasks(const RunningTasks&) = delete;
  RunningTasks& operator=(const RunningTasks&) = delete;
  ~RunningTasks() { wait_idle(); }

  template <typename F>
  void spawn_blocking(util::WorkerPool& pool, F task) {
    {
      std::lock_guard lock(mutex_);
      ++running_;
    }
    (void)pool.spawn_blocking([this, task = std::move(task)]() mutable {
      task();
      std::lock_guard lock(mutex_);
      if (--running_ == 0) idle_.notify_all();
    });
  }

  void wait_idle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return running_ == 0; });
  }

 private:
  std::mutex mutex_;  // over `running_`, taken alone
  std::condition_variable idle_;
  int running_ = 0;
};

}  // namespace qm::offline
