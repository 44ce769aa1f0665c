#pragma once

#include "app/page_channel.h"
#include "browser/api/browser_hand_over.h"
#include "browser/commands/browser_commands.h"
#include "config/permissions.h"
#include "core/commands/registry.h"
#include "docs/api/document_hand_over.h"
#include "docs/commands/docs_commands.h"
#include "engine/engine_commands.h"
#include "shell/commands/app_shell_commands.h"
#include "shell/settings/shell_app.h"
#include "util/result.h"

namespace qm::app {

// Every subsystem's commands behind the page channel: the rows of each in one registry, the
// app origin and the print scheme. Lives as long as the program's loop.
class ProgramCommands {
 public:
  ProgramCommands(shell::ShellApp& app, browser::BrowserHandOver& browser_hand_over,
                  browser::BrowserCommands& browser, docs::DocumentHandOver& documents,
                  docs::DocsCommands& docs, engine::EngineCommands& engine);
  ProgramCommands(const ProgramCommands&) = delete;
  ProgramCommands& operator=(const ProgramCommands&) = delete;

  // Registers every table and both schemes and connects the channel; the first failure (a
  // command name taken twice, a scheme taken) ends it.
  util::Status connect(const config::AccessTable& table);

 private:
  shell::ShellApp& app_;
  shell::AppShellCommands shell_;
  browser::BrowserCommands& browser_;
  docs::DocumentHandOver& documents_;
  docs::DocsCommands& docs_;
  engine::EngineCommands& engine_;
  AppExecutor executor_;
  core::CommandRegistry registry_;
};

}  // namespace qm::app
