#pragma once

#include "core/app.h"

namespace qm::services {
class Notices;
}

namespace qm::shell {

struct Shared;

// What the shell's own code is handed: the app, the shell's state (tray, pending update, badge
// counts, settings, links), which no other subsystem reaches, and the program's notices, which
// the shell shares with the other subsystems.
struct ShellApp : core::App {
  Shared& shared;
  services::Notices& notices;
};

}  // namespace qm::shell
