#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

namespace qm::platform {

// At most `limit` restarts in any `window_ms` milliseconds: a page whose web process keeps
// ending is not reloaded for ever. Times are a monotonic clock's.
class RestartBudget {
 public:
  explicit RestartBudget(std::size_t limit = 3, std::int64_t window_ms = 60'000)
      : limit_(limit), window_ms_(window_ms) {}

  // Spends one restart at `now_ms`; false when the window has none left (nothing is spent).
  bool take(std::int64_t now_ms);

 private:
  std::size_t limit_;
  std::int64_t window_ms_;
  std::deque<std::int64_t> taken_;  // oldest first
};

}  // namespace qm::platform
