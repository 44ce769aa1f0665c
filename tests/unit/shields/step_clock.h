#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

#include "shields/lists/blocklist_updater.h"

namespace qm::shields {

// Time for the updater thread as the test lets it pass: each wait is recorded and lasts until
// the test releases it (or the clock stops), so the test can look at shields between cycles.
class StepClock final : public UpdaterClock {
 public:
  bool sleep_for(std::chrono::milliseconds d) override {
    std::unique_lock lock(mutex_);
    waits_.push_back(d);
    const std::size_t mine = waits_.size();
    changed_.notify_all();
    changed_.wait(lock, [&] { return stopped_ || released_ >= mine; });
    return !stopped_;
  }
  void stop() override {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    changed_.notify_all();
  }

  // Whether the thread has begun its n-th wait within a generous time.
  bool reached(std::size_t n) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return waits_.size() >= n; });
  }
  // Ends the wait the thread is in.
  void release() {
    std::lock_guard lock(mutex_);
    ++released_;
    changed_.notify_all();
  }
  std::vector<std::chrono::milliseconds> waits() {
    std::lock_guard lock(mutex_);
    return waits_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::chrono::milliseconds> waits_;
  std::size_t released_ = 0;
  bool stopped_ = false;
};

}  // namespace qm::shields
