/*
 * Puts the command tables of the shell, browser, documents and engine into one registry and opens
 * it to the pages. The constructor only ties the parts together; nothing answers a page until
 * connect has run. The schemes and the channel keep references into this object, so it must stay
 * in place while pages can call.
 */
#include "app/program_commands.h"

#include "app/command_wiring.h"
#include "platform/web_context.h"
#include "shell/windows/printing.h"

namespace qm::app {

// The executor is declared before the registry, so it exists when the registry takes it and is
// destroyed after it.
ProgramCommands::ProgramCommands(shell::ShellApp& app, browser::BrowserHandOver& browser_hand_over,
                                 browser::BrowserCommands& browser,
                                 docs::DocumentHandOver& documents, docs::DocsCommands& docs,
                                 engine::EngineCommands& engine)
    : app_(app),
      shell_(app, {.documents = &documents, .browser = &browser_hand_over}),
      browser_(browser),
      documents_(documents),
      docs_(docs),
      engine_(engine),
      executor_(app),
      registry_(executor_) {}

util::Status ProgramCommands::connect(const config::AccessTable& table) {
  if (auto added = register_commands(registry_, {shell_, browser_, docs_, engine_}); !added) {
    return added;
  }
  if (!register_app_scheme(app_)) return util::fail("the app scheme cannot be registered");
  // Print jobs are served by the documents.
  app_.platform.web.register_scheme("qmprint", [this](const platform::SchemeRequest& request) {
    return shell::qmprint_protocol(documents_, request);
  });
  // Connected last, so the first page call finds the full registry, and an early return above
  // leaves the channel unconnected.
  connect_command_channel(app_, table, registry_);
  return {};
}

}  // namespace qm::app
