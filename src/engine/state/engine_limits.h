#pragma once

#include <chrono>

namespace qm::engine {

// The engine's time limits. Test builds may shorten them through QM_ENGINE_START_MS,
// QM_ENGINE_IDLE_MS, QM_ENGINE_IDLE_CHECK_MS and QM_ENGINE_STALL_MS.
struct EngineLimits {
  std::chrono::milliseconds start{120'000};      // a caller waits this long for READY
  std::chrono::milliseconds idle{600'000};       // an engine without users then stops
  std::chrono::milliseconds idle_check{30'000};  // how often the idle watch looks
  std::chrono::milliseconds stall{60'000};       // a transfer that brings no byte this long fails
  std::chrono::milliseconds stop_wait{3'000};    // after "stop", how long to wait for the exit
  std::chrono::milliseconds stop_poll{100};
};

EngineLimits engine_limits();

}  // namespace qm::engine
