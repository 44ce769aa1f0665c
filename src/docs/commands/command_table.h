#pragma once

#include <vector>

#include "core/commands/registry.h"

namespace qm::docs {

class DocsCommands;

// The document and tab-bar commands. `docs` lives as long as the registry.
std::vector<core::CommandRow> command_rows(DocsCommands& docs);

}  // namespace qm::docs
