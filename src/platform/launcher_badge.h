#pragma once

#include <cstdint>

namespace qm::platform {

// The unread count that a dock or launcher shows on the program's entry, where one does.
// Call on the UI thread.
class LauncherBadge {
 public:
  virtual ~LauncherBadge() = default;
  // 0 hides the count.
  virtual void set_count(std::uint32_t count) = 0;
};

}  // namespace qm::platform
