#include "shell/app_shell_commands.h"

namespace qm::shell {

Answer AppShellCommands::notify_native(const Caller&, std::uint32_t, const std::string&,
                                       const std::string&, const std::optional<std::string>&) {
  return Answer::error(kUnavailable);
}

Answer AppShellCommands::print_page(const Caller&) {
  return Answer::error(kUnavailable);
}

Answer AppShellCommands::hide_quick(const Caller&) {
  return Answer::error(kUnavailable);
}

Answer AppShellCommands::open_in_main(const Caller&, const std::string&) {
  return Answer::error(kUnavailable);
}

Answer AppShellCommands::set_badge_part(const Caller&, const std::string&, std::uint32_t) {
  return Answer::error(kUnavailable);
}

Answer AppShellCommands::set_badge_count(const Caller&, std::uint32_t) {
  return Answer::error(kUnavailable);
}

Answer AppShellCommands::report_zorv_number(const Caller&, const std::string&) {
  return Answer::error(kUnavailable);
}

Answer AppShellCommands::open_document(const Caller&, const std::string&, const std::string&,
                                       const std::string&) {
  return Answer::error(kUnavailable);
}

Answer AppShellCommands::open_browser(const Caller&, std::optional<bool>,
                                      const std::optional<std::string>&) {
  return Answer::error(kUnavailable);
}

}  // namespace qm::shell
