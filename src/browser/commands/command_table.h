#pragma once

#include <vector>

#include "core/commands/registry.h"

namespace qm::browser {

class BrowserCommands;

// "browser_chrome" and "browser_page". `browser` lives as long as the registry.
std::vector<core::CommandRow> command_rows(BrowserCommands& browser);

}  // namespace qm::browser
