#pragma once

#include <cstdint>
#include <vector>

#include "browser/browser_program.h"
#include "docs/api/docs_runtime.h"
#include "shell/settings/shell_app.h"
#include "shell/startup/startup.h"

namespace qm::app {

// Every subsystem handles the window events of its own windows: the shell's, the browser's and
// the documents' handlers, added in that order until `remove`.
class WindowEventRoutes {
 public:
  WindowEventRoutes(shell::ShellApp& app, shell::SubsystemRuntimes& subsystems,
                    browser::BrowserProgram& browser, docs::DocsRuntime& docs);
  WindowEventRoutes(const WindowEventRoutes&) = delete;
  WindowEventRoutes& operator=(const WindowEventRoutes&) = delete;
  void remove();

 private:
  platform::Platform& platform_;
  std::vector<std::uint64_t> handlers_;
};

}  // namespace qm::app
