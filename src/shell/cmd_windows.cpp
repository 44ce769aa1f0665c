#include "shell/app_shell_commands.h"

namespace qm::shell {

Answer AppShellCommands::windows_list(const Caller&) {
  return Answer::error(kUnavailable);
}

Answer AppShellCommands::windows_focus(const Caller&, const std::string&) {
  return Answer::error(kUnavailable);
}

}  // namespace qm::shell
