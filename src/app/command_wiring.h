#pragma once

#include "core/commands/registry.h"
#include "util/result.h"

namespace qm::shell {
class ShellCommands;
}
namespace qm::browser {
class BrowserCommands;
}
namespace qm::docs {
class DocsCommands;
}
namespace qm::engine {
class EngineCommands;
}

namespace qm::app {

// The bodies of every subsystem's commands; each lives as long as the registry.
struct SubsystemCommands {
  shell::ShellCommands& shell;
  browser::BrowserCommands& browser;
  docs::DocsCommands& docs;
  engine::EngineCommands& engine;
};

// Registers the command table of every subsystem; the first refusal (a name taken twice) ends it.
util::Status register_commands(core::CommandRegistry& registry, const SubsystemCommands& commands);

}  // namespace qm::app
