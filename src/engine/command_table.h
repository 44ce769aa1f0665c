#pragma once

#include <vector>

#include "core/commands/registry.h"

namespace qm::engine {

class EngineCommands;

// "engine_action" and "engine_status" of the engine pack window. `engine` lives as long as the
// registry.
std::vector<core::CommandRow> command_rows(EngineCommands& engine);

}  // namespace qm::engine
