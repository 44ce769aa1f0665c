#pragma once

#include "util/result.h"

namespace qm::platform {

// Starting the program when the person logs in; the start passes "--autostart".
class Autostart {
 public:
  virtual ~Autostart() = default;

  virtual bool is_enabled() = 0;
  virtual util::Status enable() = 0;
  // Already disabled counts as success.
  virtual util::Status disable() = 0;
};

}  // namespace qm::platform
