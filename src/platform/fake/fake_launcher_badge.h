#pragma once

#include <cstdint>
#include <vector>

#include "platform/launcher_badge.h"

namespace qm::platform::fake {

// Records every count it is given.
class FakeLauncherBadge final : public LauncherBadge {
 public:
  void set_count(std::uint32_t count) override { counts.push_back(count); }
  std::vector<std::uint32_t> counts;
};

}  // namespace qm::platform::fake
