#include <nlohmann/json.hpp>

#include "browser/api/browser_runtime.h"

namespace qm::browser {

bool PlaceholderBrowserRuntime::start_selftest(core::App&, const std::string& spec_text) {
  const auto spec = nlohmann::json::parse(spec_text, nullptr, false);
  return !spec.is_discarded();
}

}  // namespace qm::browser
