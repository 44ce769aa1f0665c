#pragma once

#include <vector>

#include "core/commands/registry.h"

namespace qm::offline {

class OfflineCommands;

// "doc_session" and "doc_cache". `offline` lives as long as the registry.
std::vector<core::CommandRow> command_rows(OfflineCommands& offline);

}  // namespace qm::offline
