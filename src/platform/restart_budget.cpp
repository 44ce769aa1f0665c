/*
 * Keeps a sliding window of spent times: expired ones leave the front before counting.
 */
#include "platform/restart_budget.h"

namespace qm::platform {

bool RestartBudget::take(std::int64_t now_ms) {
  while (!taken_.empty() && now_ms - taken_.front() >= window_ms_) taken_.pop_front();
  if (taken_.size() >= limit_) return false;
  taken_.push_back(now_ms);
  return true;
}

}  // namespace qm::platform
