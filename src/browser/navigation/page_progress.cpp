/*
 * Runs each tab's watch on a thread of its own. One mutex guards the stop flag, the watched tabs
 * and the thread handles, and is not held while a hook runs. A thread cannot join itself, so an
 * ending watch queues its id for the next track() or the destructor.
 */
#include "browser/navigation/page_progress.h"

#include <utility>

namespace qm::browser {

PageProgress::PageProgress(Hooks hooks) : hooks_(std::move(hooks)) {}

PageProgress::~PageProgress() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stop_cv_.notify_all();
  // Joined without the lock, because each watch needs it for its last step.
  for (auto& [_, t] : threads_) t.join();
}

bool PageProgress::track(const std::string& tab) {
  std::lock_guard lock(mutex_);
  for (std::thread::id id : done_) {
    threads_.at(id).join();  // it ended: its last step was releasing this lock
    threads_.erase(id);
  }
  done_.clear();
  if (stopping_ || !watched_.insert(tab).second) return false;
  std::thread t([this, tab] { watch(tab); });
  const std::thread::id id = t.get_id();
  // Still under the lock, so the entry exists before the new thread can list its id in done_.
  threads_.emplace(id, std::move(t));
  return true;
}

bool PageProgress::watching(const std::string& tab) const {
  std::lock_guard lock(mutex_);
  return watched_.contains(tab);
}

bool PageProgress::pause(std::chrono::milliseconds delay) {
  std::unique_lock lock(mutex_);
  return !stop_cv_.wait_for(lock, delay, [this] { return stopping_; });
}

void PageProgress::watch(const std::string& tab) {
  if (pause(kFirst)) {
    for (int round = 0; round < kMaxReports; ++round) {
      const bool loading = hooks_.loading(tab);
      hooks_.report(tab, loading ? 0.5 : 1.0);
      if (!loading || !pause(kEvery)) break;
    }
  }
  std::lock_guard lock(mutex_);
  watched_.erase(tab);
  done_.push_back(std::this_thread::get_id());
}

}  // namespace qm::browser
