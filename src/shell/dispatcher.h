#pragma once

#include <span>
#include <string_view>

#include "shell/executor.h"
#include "shell/invocation.h"

namespace qm::browser {
class BrowserCommands;
}
namespace qm::docs {
class DocsCommands;
}
namespace qm::offline {
class OfflineCommands;
}
namespace qm::engine {
class EngineCommands;
}

namespace qm::shell {

class ShellCommands;

// The subsystems whose bodies the commands reach; all live as long as the dispatcher.
struct CommandServices {
  ShellCommands& shell;
  browser::BrowserCommands& browser;
  docs::DocsCommands& docs;
  offline::OfflineCommands& offline;
  engine::EngineCommands& engine;
};

// Routes the 37 commands. Called on the UI thread for every call the permission table let through.
class Dispatcher {
 public:
  Dispatcher(Executor& executor, CommandServices services);

  // Takes the call (and answers it, now or later) when its name is one of the 37, compared byte
  // for byte; otherwise leaves it untouched and answers false. UI commands run through
  // `run_on_ui` (at once on the UI thread), tasks through `spawn_task`.
  bool invoke_handler(Invocation& call);

  // The 37 names, sorted.
  static std::span<const std::string_view> command_names();
  // True for the eleven commands that run as tasks on the worker pool.
  static bool is_task_command(std::string_view name);

 private:
  Executor& executor_;
  CommandServices services_;
};

}  // namespace qm::shell
