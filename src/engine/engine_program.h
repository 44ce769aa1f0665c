#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/app.h"
#include "engine/api/doc_routes.h"
#include "engine/api/engine_runtime.h"
#include "engine/api/host_engine.h"
#include "engine/engine_commands.h"
#include "engine/process/engine_process.h"
#include "engine/state/engine_limits.h"
#include "engine/state/engine_record.h"
#include "engine/window/pack_window.h"
#include "platform/child_process.h"

namespace qm::engine {

// What the engine is built from.
struct EngineProgramLinks {
  core::App& app;
  PackWindowHost& window;
  platform::ChildLauncher& launcher;
  WopiPort& wopi;
  std::optional<std::filesystem::path> config_dir;  // holds docs-engine.json
  std::optional<std::filesystem::path> data_dir;    // holds the engine folder
  std::filesystem::path program_dir;                // holds quillmark-engine; empty: unknown
  EngineLimits limits = engine_limits();
  std::string service_origin;  // where the pack comes from; empty: the build's service
};

// The offline editing pack: its state and mode, the pack download, the engine process and the
// pack window's commands. Built once; lives until the program ends.
class EngineProgram final : public DocEngine,
                            public EngineStatusEvents,
                            public EngineCommands,
                            public EngineRuntime,
                            public HostEngine,
                            private StatusEvents {
 public:
  explicit EngineProgram(EngineProgramLinks links);
  ~EngineProgram() override;
  EngineProgram(const EngineProgram&) = delete;
  EngineProgram& operator=(const EngineProgram&) = delete;

  EngineProcess& process() { return *process_; }
  // The state record itself, for tests.
  Engine& record() { return *engine_; }

  // EngineStatusEvents
  std::uint64_t subscribe_status(std::function<void()> changed) override;
  void unsubscribe_status(std::uint64_t id) override { status_subscribers_.erase(id); }

  // EngineRuntime
  void engine_init(core::App& app) override;
  void stop_engine(core::App& app) override;

  // DocEngine
  DocRoute doc_route() override;
  bool pack_installed() override;
  std::string engine_status_json() override;
  void start_pack_install() override;
  void acquire_engine() override { init(), process_->acquire(); }
  void release_engine() override { init(), process_->release(); }
  void choose_mode(bool local_pack) override;
  void open_pack_window() override { links_.window.open_pack_window(); }

  // HostEngine
  std::optional<std::uint16_t> running_port() override { return init(), process_->wait_running(); }
  util::Result<std::uint16_t> wait_engine_ready() override {
    return init(), process_->wait_ready();
  }

  // EngineCommands
  util::Status check_enginepack_caller(const core::Caller& caller) override;
  core::Answer engine_status_answer() override { return core::Answer::json(engine_status_json()); }
  void close_pack_window() override { links_.window.close_pack_window(); }
  void cancel_download() override;
  void start_pack_remove() override;
  void ask_pack_remove() override;
  void set_engine_mode(EngineMode mode) override;

  // Removes the pack (stops the engine first); blocking.
  void remove_pack();
  void set_pack_status(const PackStatus& status);
  // Sends the status to the pack window and the documents. UI thread.
  void emit_engine_status();

 private:
  void init();
  void post_status() override;
  std::optional<std::filesystem::path> engine_dir() const;
  std::optional<std::filesystem::path> pack_dir() const;
  std::optional<std::filesystem::path> settings_path() const;

  EngineProgramLinks links_;
  std::shared_ptr<Engine> engine_;
  // Shared with the removal thread, which may outlive a call.
  std::shared_ptr<EngineProcess> process_;
  std::map<std::uint64_t, std::function<void()>> status_subscribers_;  // UI thread
  std::uint64_t next_subscriber_ = 0;
  std::once_flag init_once_;
  bool remove_question_open_ = false;  // UI thread
};

}  // namespace qm::engine
