#pragma once

#include <memory>
#include <ostream>

#include "core/app.h"
#include "shell/settings/shared.h"
#include "shell/settings/shell_app.h"
#include "shell/startup/startup.h"
#include "shell/startup/test_probe.h"

namespace qm::platform {
class UpdateInstaller;
}
namespace qm::services {
class Notices;
}

namespace qm::shell {

// The shell, built once by main like the other subsystems: its state, the test probe and the app
// its code is handed, with the installer that restarts after an update. UI thread; it lives
// until the event loop's work is done.
class ShellProgram {
 public:
  ShellProgram(core::App app, services::Notices& notices,
               std::shared_ptr<platform::UpdateInstaller> installer);
  ShellProgram(const ShellProgram&) = delete;
  ShellProgram& operator=(const ShellProgram&) = delete;
  ~ShellProgram();

  ShellApp& app() { return app_; }
  Shared& shared() { return shared_; }

  // Starts up once the loop turns (reporting "ready" to the probe), runs the loop, and gives the
  // subsystems their exit; the loop's exit code.
  int run(SubsystemRuntimes& subsystems, const LaunchInfo& launch, std::ostream& err);
  // The last of the program's work is done.
  void mark_exit() { probe_.mark("exit"); }

 private:
  Shared shared_;
  TestProbe probe_;
  ShellApp app_;
};

}  // namespace qm::shell
