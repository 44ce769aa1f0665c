#pragma once

#include <functional>

namespace qm::shell {

// Where the dispatcher runs work: the UI thread, and the process-wide worker pool.
class Executor {
 public:
  virtual ~Executor() = default;
  // Runs on the UI thread (at once when already there).
  virtual void run_on_ui(std::function<void()> fn) = 0;
  // Runs as a task on the worker pool; returns at once.
  virtual void spawn_task(std::function<void()> fn) = 0;
};

}  // namespace qm::shell
