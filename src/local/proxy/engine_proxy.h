#pragma once

#include <cstdint>
#include <optional>

#include "engine/api/host_engine.h"
#include "local/routes/local_routes.h"
#include "local/transport/body_budget.h"

namespace qm::local {

// Passes a request below "/docs/" to the engine and its answer back. A plain request goes with
// its own body only and "Connection: close", and after the answer nothing more passes; a request
// with an "upgrade" header goes unchanged, and once the engine answers 101 both sides are copied
// until the engine closes, without a read time-out.
class LocalEngineProxy final : public EngineProxy {
 public:
  LocalEngineProxy(engine::HostEngine& engine, BodyBudget& bodies)
      : engine_(engine), bodies_(bodies) {}
  void proxy(Connection& client, const LocalRequest& request) override;

 private:
  engine::HostEngine& engine_;
  BodyBudget& bodies_;
};

}  // namespace qm::local
