#pragma once

#include <filesystem>
#include <string>

#include "docs/docs_program.h"
#include "engine/engine_program.h"
#include "engine/window/pack_window.h"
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

// Until the local document host exists, the engine is told port 0.
class NoLocalHostPort final : public engine::WopiPort {
 public:
  std::uint16_t local_server_port() override { return 0; }
};

// The documents hear of each change of the engine's status.
class DocsEngineListener final : public engine::EngineStatusListener {
 public:
  void on_engine_status() override {
    if (docs) docs->on_engine_status();
  }
  docs::DocsProgram* docs = nullptr;
};

// The engine with its desktop faces. `program_path` is this program's executable.
struct ProgramEngine {
  ProgramEngine(shell::ShellApp& app, const std::filesystem::path& program_path);

  AppPackWindow window;
  NoLocalHostPort wopi;
  platform::native::PosixChildLauncher launcher;
  DocsEngineListener listener;
  engine::EngineProgram program;
};

}  // namespace qm::app
