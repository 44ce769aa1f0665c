#pragma once

#include <optional>
#include <string>

#include "platform/deep_links.h"

namespace qm::platform::fake {

class FakeDeepLinks final : public DeepLinks {
 public:
  int installs = 0;
  std::optional<std::string> fail_with;

  Outcome install_desktop_entry() override {
    ++installs;
    return fail_with ? Outcome::failure(*fail_with) : Outcome::success();
  }
};

}  // namespace qm::platform::fake
