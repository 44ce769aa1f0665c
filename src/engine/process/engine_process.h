#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/state/engine_limits.h"
#include "engine/state/engine_record.h"
#include "platform/child_process.h"
#include "util/result.h"

namespace qm::engine {

inline constexpr char kEngineProgram[] = "quillmark-engine";

// The port of the local document host the engine reads and writes documents through.
class WopiPort {
 public:
  virtual ~WopiPort() = default;
  virtual std::uint16_t local_server_port() = 0;
};

// Where the engine comes from and what it is handed.
struct EngineSetup {
  platform::ChildLauncher& launcher;
  WopiPort& wopi;
  std::filesystem::path program;  // "quillmark-engine" beside this program; empty when unknown
  std::optional<std::filesystem::path> pack_dir;
  std::optional<std::filesystem::path> engine_dir;
  std::size_t processors = 0;
};

// The engine's command line after its program name.
std::vector<std::string> engine_arguments(const std::filesystem::path& pack_dir,
                                          std::uint16_t wopi_port, unsigned cpus,
                                          const std::optional<std::filesystem::path>& log);

// The engine process's life: started for its first user or a waiting caller, followed through
// its output, stopped when idle, removed or at the exit. Any thread.
class EngineProcess {
 public:
  EngineProcess(std::shared_ptr<Engine> engine, EngineSetup setup, EngineLimits limits);

  void acquire();
  void release();
  std::optional<std::uint16_t> ready_port();
  // The port once a starting engine is ready (waiting as long as `wait_ready` would); none when
  // it is stopped or fails. Never starts one.
  std::optional<std::uint16_t> wait_running();
  // The port once the engine is ready, or why it is not.
  util::Result<std::uint16_t> wait_ready();
  // Asks the engine to stop and waits for it a while; it is never killed. Callers waiting for
  // a start are told "stopped", and none starts an engine again until a document acquires one.
  void stop();
  // Stops an engine that has had no users for the idle limit at `now`.
  void idle_check(SteadyTime now);
  // The idle watch, one for the life of `this`; joined by the destructor.
  void start_idle_watch();
  ~EngineProcess();
  EngineProcess(const EngineProcess&) = delete;
  EngineProcess& operator=(const EngineProcess&) = delete;

 private:
  void spawn_locked();
  void await_exit(const std::shared_ptr<platform::ChildProcess>& child) const;
  struct IdleWatch;

  std::shared_ptr<Engine> engine_;
  EngineSetup setup_;
  EngineLimits limits_;
  std::unique_ptr<IdleWatch> watch_;
};

}  // namespace qm::engine
