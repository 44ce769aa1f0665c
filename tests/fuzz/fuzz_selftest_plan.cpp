// The self-test's plan comes from whoever runs the program: whatever the bytes,
// reading it never throws, and what it yields stays inside the limits the runner relies on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "browser/selftest/selftest_plan.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qm::browser::selftest;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto plan = parse_selftest_plan(text);
  if (!plan) return 0;
  if (plan->soak_minutes && *plan->soak_minutes > kMaxSoakMinutes) std::abort();
  for (const auto& c : plan->cases) {
    if (c.wait_s > kMaxCaseWaitSeconds) std::abort();
  }
  if (!plan->is_object && (plan->routing_check || !plan->cases.empty() || !plan->quit)) {
    std::abort();
  }
  return 0;
}
