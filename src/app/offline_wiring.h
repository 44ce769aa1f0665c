#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "offline/offline_program.h"
#include "services/notices/notices.h"
#include "shell/settings/shell_app.h"

namespace qm::app {

// The shell's side of the offline state's events: the tray's documents line and the main
// window's sign-in route.
class ShellOfflineEvents final : public offline::OfflineEvents {
 public:
  explicit ShellOfflineEvents(shell::ShellApp& app) : app_(app) {}
  void offline_changed_main(const std::string& sync_text) override;
  void open_signin_main() override;
  void reload_cloud_version_main(const std::filesystem::path&) override {}

 private:
  shell::ShellApp& app_;
};

// The offline state, with the shell subscribed to its events. Test builds may set its rhythm
// from the environment.
struct ProgramOffline {
  ProgramOffline(shell::ShellApp& app, services::Notices& notices);
  ~ProgramOffline();
  ProgramOffline(const ProgramOffline&) = delete;
  ProgramOffline& operator=(const ProgramOffline&) = delete;

  offline::OfflineProgram program;
  ShellOfflineEvents shell_events;

 private:
  std::uint64_t subscription_;
};

}  // namespace qm::app
