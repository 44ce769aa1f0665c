/*
 * Adds the command rows of the shell, browser, documents and engine to one registry, in that
 * order.
 */
#include "app/command_wiring.h"

#include "browser/commands/command_table.h"
#include "docs/commands/command_table.h"
#include "engine/command_table.h"
#include "shell/commands/command_table.h"

namespace qm::app {

util::Status register_commands(core::CommandRegistry& registry, const SubsystemCommands& c) {
  for (auto rows : {shell::command_rows(c.shell), browser::command_rows(c.browser),
                    docs::command_rows(c.docs), engine::command_rows(c.engine)}) {
    // Tables added before a refusal are not taken back, so a failed registry is only partly
    // filled.
    if (auto added = registry.add(std::move(rows)); !added) return added;
  }
  return {};
}

}  // namespace qm::app
