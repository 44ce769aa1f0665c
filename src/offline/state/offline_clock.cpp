/*
 * Backs the offline state's two time readings with the process-wide clocks, keeping no state of
 * its own.
 */
#include "offline/state/offline_clock.h"

#include "util/clock.h"

namespace qm::offline {

std::uint64_t SystemOfflineClock::now_ms() {
  return util::now_ms();
}

std::chrono::steady_clock::time_point SystemOfflineClock::now() {
  return std::chrono::steady_clock::now();
}

}  // namespace qm::offline
