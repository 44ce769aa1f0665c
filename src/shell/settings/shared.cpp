#include "shell/settings/shared.h"

#include "platform/tray.h"

namespace qm::shell {

// Out of line so that the tray's type is complete where it is destroyed.
Shared::Shared() = default;
Shared::~Shared() = default;

}  // namespace qm::shell
