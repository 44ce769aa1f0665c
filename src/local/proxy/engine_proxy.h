#pragma once

#include <cstdint>
#include <optional>

#include "local/routes/local_routes.h"
#include "local/transport/body_budget.h"

namespace qm::local {

// The engine as the proxy needs it.
class LocalEngine {
 public:
  virtual ~LocalEngine() = default;
  // The port of a ready engine, after waiting for one that is starting; none when it is stopped
  // or failed. A request never starts an engine.
  virtual std::optional<std::uint16_t> ready_port() = 0;
};

// Passes a request below "/docs/" to the engine and its answer back. A plain request goes with
// its own body only and "Connection: close", and after the answer nothing more passes; a request
// with an "upgrade" header goes unchanged, and once the engine answers 101 both sides are copied
// until the engine closes, without a read time-out.
class LocalEngineProxy final : public EngineProxy {
 public:
  LocalEngineProxy(LocalEngine& engine, BodyBudget& bodies) : engine_(engine), bodies_(bodies) {}
  void proxy(Connection& client, const LocalRequest& request) override;

 private:
  LocalEngine& engine_;
  BodyBudget& bodies_;
};

}  // namespace qm::local
