#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "engine/engine_program.h"
#include "engine/window/pack_window.h"
#include "local/local_program.h"
#include "platform/linux/posix_child_launcher.h"
#include "shell/settings/shell_app.h"

namespace qm::app {

// The pack window as an app window of the shell: the app page, fixed size, a dialog.
class AppPackWindow final : public engine::PackWindowHost {
 public:
  explicit AppPackWindow(shell::ShellApp& app) : app_(app) {}
  void open_pack_window() override;
  void close_pack_window() override;
  void send_status(const std::string& status_json) override;

 private:
  shell::ShellApp& app_;
};

// The engine with its desktop faces, and the local document host, which reach each other: the
// engine's process is told the host's port (through this, its WOPI port), the host proxies to
// the engine and checks handles with `documents`. `program_path` is this program's executable.
struct ProgramEngine final : engine::WopiPort {
  ProgramEngine(shell::ShellApp& app, const std::filesystem::path& program_path,
                local::LocalDocumentHandles& documents);
  ProgramEngine(const ProgramEngine&) = delete;
  ProgramEngine& operator=(const ProgramEngine&) = delete;

  // The engine asks it only once it runs, after the host is built.
  std::uint16_t local_server_port() override { return host.local_server_port(); }

  AppPackWindow window;
  platform::native::PosixChildLauncher launcher;
  engine::EngineProgram program;
  local::LocalProgram host;
};

}  // namespace qm::app
