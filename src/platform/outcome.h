#pragma once

#include <string>
#include <utility>

namespace qm::platform {

// The result of a platform operation that either works or fails with a short English reason.
struct Outcome {
  bool ok = true;
  std::string error;

  static Outcome success() { return {}; }
  static Outcome failure(std::string why) { return {false, std::move(why)}; }
};

}  // namespace qm::platform
