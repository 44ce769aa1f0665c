#pragma once

#include "core/app.h"

namespace qm::shell {

struct Shared;

// What the shell's own code is handed: the app, and the shell's state (tray, pending update,
// badge counts, settings), which no other subsystem reaches.
struct ShellApp : core::App {
  Shared& shared;
};

}  // namespace qm::shell
