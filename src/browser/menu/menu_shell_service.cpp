/*
 * Passes the shell's calls on: menu ids go to the browser's command handler, window labels to the
 * privacy lookup on the browser state.
 */
#include "browser/menu/menu_shell_service.h"

#include "browser/commands/window_privacy.h"
#include "browser/menu/browser_menu.h"
#include "browser/state/browser_state.h"

namespace qm::browser {

bool MenuShellService::browser_menu_command(core::App&, const std::string& id) {
  return menu_.command(id);
}

std::optional<bool> MenuShellService::window_private(const std::string& label) {
  return browser::window_private(*state_.browser_state(), label);
}

}  // namespace qm::browser
