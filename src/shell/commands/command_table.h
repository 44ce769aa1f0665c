#pragma once

#include <vector>

#include "core/commands/registry.h"

namespace qm::shell {

class ShellCommands;

// The shell's page commands: arguments read, caller checked, then the body. `shell` lives as
// long as the registry.
std::vector<core::CommandRow> command_rows(ShellCommands& shell);

}  // namespace qm::shell
