#pragma once

#include <condition_variable>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <utility>

#include "util/worker_pool.h"

namespace qm::util {

// The tasks a part started on the blocking pool, so that it can wait for them before it goes:
// they reach the part, and the pool outlives it.
class RunningTasks {
 public:
  RunningTasks() = default;
  RunningTasks(const RunningTasks&) = delete;
  RunningTasks& operator=(const RunningTasks&) = delete;
  ~RunningTasks() { wait_idle(); }

  // The count goes down when the task ends, also when it throws or the pool drops it unrun.
  // The task's future, for a caller that waits for it itself: it is ready before the count
  // goes down, so that one who waited for the count finds it done.
  template <typename F>
  std::future<void> spawn_blocking(WorkerPool& pool, F task) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> future = done->get_future();
    (void)pool.spawn_blocking([running = Running(*this), task = std::move(task), done]() mutable {
      const Running ending = std::move(running);
      try {
        task();
        done->set_value();
      } catch (...) {
        done->set_exception(std::current_exception());
      }
    });
    return future;
  }

  void wait_idle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return running_ == 0; });
  }

 private:
  // Counts one task for as long as it lives.
  class Running {
   public:
    explicit Running(RunningTasks& tasks) : tasks_(&tasks) {
      std::lock_guard lock(tasks_->mutex_);
      ++tasks_->running_;
    }
    Running(Running&& other) noexcept : tasks_(std::exchange(other.tasks_, nullptr)) {}
    Running& operator=(Running&&) = delete;
    ~Running() {
      if (!tasks_) return;
      std::lock_guard lock(tasks_->mutex_);
      if (--tasks_->running_ == 0) tasks_->idle_.notify_all();
    }

   private:
    RunningTasks* tasks_;
  };

  std::mutex mutex_;  // over `running_`, taken alone
  std::condition_variable idle_;
  int running_ = 0;
};

}  // namespace qm::util
