#pragma once

#include "browser/api/browser_shell_service.h"

namespace qm::browser {

class BrowserMenuCommands;
class BrowserStateHolder;

// What the shell's menus and window list get from the browser: its "br:" commands (the browser
// menu bars' and the tray's) and the privacy of its windows. UI thread.
class MenuShellService final : public BrowserShellService {
 public:
  MenuShellService(BrowserStateHolder& state, BrowserMenuCommands& menu)
      : state_(state), menu_(menu) {}
  bool browser_menu_command(core::App& app, const std::string& id) override;
  std::optional<bool> window_private(const std::string& label) override;

 private:
  BrowserStateHolder& state_;
  BrowserMenuCommands& menu_;
};

}  // namespace qm::browser
