/*
 * Owns the shell's state for one run and orders its life: the probe starts, setup is queued, the
 * loop runs, and the engine is stopped once the loop has ended.
 */
#include "shell/startup/shell_program.h"

#include <unistd.h>

#include "platform/event_loop.h"
#include "shell/updates/updater.h"

namespace qm::shell {

ShellProgram::ShellProgram(core::App app, services::Notices& notices,
                           std::shared_ptr<platform::UpdateInstaller> installer)
    : app_{app, shared_, notices} {
  set_update_installer(shared_, std::move(installer));
}

// Before the app and the state its tasks reach go.
ShellProgram::~ShellProgram() {
  shared_.stop_blocking();
}

int ShellProgram::run(SubsystemRuntimes& subsystems, const LaunchInfo& launch, std::ostream& err) {
  probe_.start(app_);
  // Only queues setup; it runs inside the loop below, and "ready" is reported only if it succeeds.
  start_up(app_, subsystems, launch, err,
           [this] { probe_.mark_ready(static_cast<long>(getpid())); });
  const int code = app_.platform.loop.run();
  on_exit(app_, subsystems);
  return code;
}

}  // namespace qm::shell
