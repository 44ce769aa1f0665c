/*
 * Counts each request to install the desktop entry, then answers success, or failure when
 * fail_with holds a text.
 */
#pragma once

#include <optional>
#include <string>

#include "platform/deep_links.h"

namespace qm::platform::fake {

class FakeDeepLinks final : public DeepLinks {
 public:
  int installs = 0;
  std::optional<std::string> fail_with;

  util::Status install_desktop_entry() override {
    ++installs;
    return fail_with ? util::Status(util::fail(*fail_with)) : util::Status();
  }
};

}  // namespace qm::platform::fake
