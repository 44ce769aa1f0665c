#pragma once

namespace qm::core {
struct App;
}

namespace qm::engine {

// The offline editing pack's life cycle as start-up and the exit see it. UI thread.
class EngineRuntime {
 public:
  virtual ~EngineRuntime() = default;
  // Sets up the pack's state once; start-up does not look at its outcome.
  virtual void engine_init(core::App& app) = 0;
  // Stops a running engine process (waits at most 3 s); nothing when none runs.
  virtual void stop_engine(core::App& app) = 0;
};

}  // namespace qm::engine
