// The self-test's specification file comes from whoever runs the program: whatever the bytes,
// reading it never throws, and what it yields stays inside the limits the runner relies on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "browser/selftest/selftest_spec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qm::browser::selftest;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto spec = parse_selftest_spec(text);
  if (!spec) return 0;
  if (spec->soak_minutes && *spec->soak_minutes > kMaxSoakMinutes) std::abort();
  for (const auto& c : spec->cases) {
    if (c.wait_s > kMaxCaseWaitSeconds) std::abort();
  }
  if (!spec->is_object && (spec->routing_check || !spec->cases.empty() || !spec->quit)) {
    std::abort();
  }
  return 0;
}
