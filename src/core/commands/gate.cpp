/*
 * Puts a page call through the permission table and then hands it to the registry, rejecting it
 * here if either turns it down.
 */
#include "core/commands/gate.h"

namespace qm::core {

std::string not_found_refusal(std::string_view command) {
  return "Command " + std::string(command) + " not found";
}

void handle_page_call(const config::AccessTable& table, CommandRegistry& registry,
                      Invocation call) {
  const auto url =
      call.caller.url ? std::optional<std::string_view>(*call.caller.url) : std::nullopt;
  if (auto access =
          config::check_command_access(table, call.command, call.caller.webview_label,
                                       call.caller.window_label, config::page_context(url));
      !access) {
    call.resolver.reject(access.error());
    return;
  }
  // On false the registry has not moved the call away, so its command and resolver are still
  // usable here.
  if (!registry.invoke_handler(call)) call.resolver.reject(not_found_refusal(call.command));
}

}  // namespace qm::core
