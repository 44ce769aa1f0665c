#pragma once

#include <filesystem>
#include <string>

#include "engine/engine_program.h"
#include "engine/window/pack_window.h"
#include "local/local_program.h"
#include "platform/linux/posix_child_launcher.h"
#include "shell/shell_app.h"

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

// The engine reads and writes documents through the local document host's port.
class LocalHostPort final : public engine::WopiPort {
 public:
  explicit LocalHostPort(local::LocalProgram& host) : host_(host) {}
  std::uint16_t local_server_port() override { return host_.local_server_port(); }

 private:
  local::LocalProgram& host_;
};

// The engine with its desktop faces. `program_path` is this program's executable.
struct ProgramEngine {
  ProgramEngine(shell::ShellApp& app, const std::filesystem::path& program_path,
                local::LocalProgram& host);

  AppPackWindow window;
  LocalHostPort wopi;
  platform::native::PosixChildLauncher launcher;
  engine::EngineProgram program;
};

}  // namespace qm::app
