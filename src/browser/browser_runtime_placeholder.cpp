/*
 * Accepts any self-test plan that parses as JSON; malformed text gives false instead of an
 * exception.
 */
#include <nlohmann/json.hpp>

#include "browser/api/browser_runtime.h"

namespace qm::browser {

bool PlaceholderBrowserRuntime::start_selftest(core::App&, const std::string& plan_text) {
  const auto plan = nlohmann::json::parse(plan_text, nullptr, false);
  return !plan.is_discarded();
}

}  // namespace qm::browser
