/*
 * Turns system clock instants, the current one included, into unsigned millisecond counts.
 */
#include "util/clock.h"

namespace qm::util {

std::uint64_t unix_ms(std::chrono::system_clock::time_point t) {
  const auto since = t.time_since_epoch();
  // A negative count would wrap to a huge value in the cast below.
  if (since.count() < 0) return 0;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

std::uint64_t now_ms() {
  return unix_ms(std::chrono::system_clock::now());
}

}  // namespace qm::util
