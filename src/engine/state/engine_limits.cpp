/*
 * Supplies the default limits and, outside release builds, lets the environment replace four of
 * them.
 */
#include "engine/state/engine_limits.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

#include "build_settings.h"

namespace qm::engine {

namespace {

void from_env(const char* name, std::chrono::milliseconds& limit) {
  const char* text = std::getenv(name);
  if (!text) return;
  long long ms = 0;
  const char* end = text + std::strlen(text);
  const auto [p, ec] = std::from_chars(text, end, ms);
  // The whole text must be a positive number: "500" sets 500 ms, while "500ms", "0" or an
  // overflowing value keeps the default.
  if (ec == std::errc() && p == end && ms > 0) limit = std::chrono::milliseconds(ms);
}

}  // namespace

EngineLimits engine_limits() {
  EngineLimits limits;
  if (build::kRelease) return limits;
  from_env("QM_ENGINE_START_MS", limits.start);
  from_env("QM_ENGINE_IDLE_MS", limits.idle);
  from_env("QM_ENGINE_IDLE_CHECK_MS", limits.idle_check);
  from_env("QM_ENGINE_STALL_MS", limits.stall);
  return limits;
}

}  // namespace qm::engine
