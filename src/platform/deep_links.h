#pragma once

#include "util/result.h"

namespace qm::platform {

// Makes the desktop hand "quillmark:" links to this program. The links themselves arrive as
// launch arguments: on the first start's command line, later through the single instance.
class DeepLinks {
 public:
  virtual ~DeepLinks() = default;

  // Writes the program's desktop entry for this user; call at every start (the program may move).
  virtual util::Status install_desktop_entry() = 0;
};

}  // namespace qm::platform
