/*
 * Sleeps on a condition variable whose flag is set under the mutex, so a stop cannot fall
 * unnoticed between a sleeper's check and its wait.
 */
#include "util/stoppable_clock.h"

namespace qm::util {

bool SteadyStoppableClock::sleep_for(std::chrono::milliseconds d) {
  std::unique_lock lock(mutex_);
  return !wake_.wait_for(lock, d, [this] { return stopped_; });
}

void SteadyStoppableClock::stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  wake_.notify_all();
}

}  // namespace qm::util
