/*
 * Restores window geometry at start and writes it back at the end. The store is loaded before it
 * is attached and before the options filter is set, so new windows are given the saved values.
 * Without app folders there is no store, and save returns at once.
 */
#include "app/window_state_wiring.h"

#include "config/app_folders.h"
#include "platform/window.h"
#include "util/atomic_write.h"

namespace qm::app {

ProgramWindowState::ProgramWindowState(platform::Platform& platform, shell::Shared& shared)
    : platform_(platform), shared_(shared) {
  auto folders = config::app_folders();
  if (!folders) return;
  const auto state_file = folders->config / ".window-state.json";
  util::remove_stale_temporaries(state_file);  // left by a save that was killed
  store_.emplace(state_file);
  store_->load();
  store_->attach(platform_.windows);
  shared_.window_options_filter = [this](platform::WindowOptions& options) {
    store_->apply(options);
  };
}

void ProgramWindowState::save() {
  if (!store_) return;
  for (const platform::WindowInfo& info : platform_.windows.windows()) {
    // A window can be listed yet no longer found by its label; it is skipped.
    if (platform::Window* w = platform_.windows.window(info.label)) store_->capture(*w);
  }
  store_->save();
  store_->detach();
  // The filter captures `this`, so it is cleared before this object can go away.
  shared_.window_options_filter = nullptr;
}

}  // namespace qm::app
