#include "shell/app_shell_commands.h"

namespace qm::shell {

Answer AppShellCommands::secure_get(const std::string&) {
  return Answer::error(kUnavailable);
}

Answer AppShellCommands::secure_set(const std::string&, const std::string&) {
  return Answer::error(kUnavailable);
}

Answer AppShellCommands::secure_delete(const std::string&) {
  return Answer::error(kUnavailable);
}

}  // namespace qm::shell
