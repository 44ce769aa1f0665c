#pragma once

#include <optional>
#include <string>

#include "core/app.h"

namespace qm::browser {

// What the shell's menus and window list ask of the browser. UI thread.
class BrowserShellService {
 public:
  virtual ~BrowserShellService() = default;
  // Runs a "br:" menu command (the tray's and the browser menu bars'); answers false for an id
  // that is not one, leaving it to the next handler.
  virtual bool browser_menu_command(core::App& app, const std::string& id) = 0;
  // Whether the browser window `label` is private; nothing when the browser does not know the
  // label. Takes the browser's windows lock briefly.
  virtual std::optional<bool> window_private(const std::string& label) = 0;
};

// Stands in until the browser is built: no command, no window.
class UnavailableBrowserShellService : public BrowserShellService {
 public:
  bool browser_menu_command(core::App&, const std::string&) override { return false; }
  std::optional<bool> window_private(const std::string&) override { return std::nullopt; }
};

}  // namespace qm::browser
