#pragma once

#include <chrono>
#include <cstdint>

namespace qm::util {

// Milliseconds since 1970-01-01T00:00:00Z, truncated; 0 for an instant before that.
std::uint64_t unix_ms(std::chrono::system_clock::time_point t);

// The wall clock as unix_ms, the time unit of every stored record.
std::uint64_t now_ms();

}  // namespace qm::util
