#pragma once

#include <chrono>
#include <cstdint>

namespace qm::offline {

// The two clocks of the offline state: wall time for what is stored, the monotonic clock for
// when the next pass is due. Tests hand in their own.
class OfflineClock {
 public:
  virtual ~OfflineClock() = default;
  virtual std::uint64_t now_ms() = 0;
  virtual std::chrono::steady_clock::time_point now() = 0;
};

class SystemOfflineClock final : public OfflineClock {
 public:
  std::uint64_t now_ms() override;
  std::chrono::steady_clock::time_point now() override;
};

}  // namespace qm::offline
