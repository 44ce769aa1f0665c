#pragma once

#include <optional>

#include "platform/platform.h"
#include "services/window_state/window_state.h"
#include "shell/settings/shared.h"

namespace qm::app {

// Size, position, maximized and decorations of the windows it tracks, across runs: read and
// applied to new windows from the start, written back by `save`. Nothing without a config
// folder.
class ProgramWindowState {
 public:
  ProgramWindowState(platform::Platform& platform, shell::Shared& shared);
  ProgramWindowState(const ProgramWindowState&) = delete;
  ProgramWindowState& operator=(const ProgramWindowState&) = delete;

  // Takes the geometry of every open window, writes the file and stops tracking. UI thread,
  // once the loop has ended.
  void save();

 private:
  platform::Platform& platform_;
  shell::Shared& shared_;
  std::optional<services::WindowStateStore> store_;
};

}  // namespace qm::app
