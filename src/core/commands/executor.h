#pragma once

#include <functional>

namespace qm::core {

// Where the command registry runs work: the UI thread and the two worker pools.
class Executor {
 public:
  virtual ~Executor() = default;
  // Runs on the UI thread (at once when already there).
  virtual void run_on_ui(std::function<void()> fn) = 0;
  // Runs as a short task on the worker pool; returns at once.
  virtual void spawn_task(std::function<void()> fn) = 0;
  // Runs on the blocking pool, for work that may wait; returns at once.
  virtual void spawn_blocking(std::function<void()> fn) = 0;
};

}  // namespace qm::core
