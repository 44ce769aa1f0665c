#include "shell/app_shell_commands.h"

namespace qm::shell {

Answer AppShellCommands::desktop_info(const Caller&) {
  return Answer::error(kUnavailable);
}

Answer AppShellCommands::open_external(const Caller&, const std::string&) {
  return Answer::error(kUnavailable);
}

}  // namespace qm::shell
