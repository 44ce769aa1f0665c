#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "engine/api/host_engine.h"
#include "local/routes/local_routes.h"
#include "local/transport/body_budget.h"
#include "local/transport/request_reader.h"

namespace qm::local {

// Passes a request below "/docs/" to the engine and its answer back. A plain request goes with
// its own body only and "Connection: close", and after the answer nothing more passes; a request
// with an "upgrade" header goes unchanged, and once the engine answers 101 both sides are copied
// until the engine closes, without a read time-out (and at most a few seconds more once the client
// has gone); the host's stop cuts both sides at once. An upgrade that announces a body is refused.
// Until the answer's head the engine has at most `read_timeout` to start it and kEngineHeadDeadline
// to end it, and a client that goes ends the wait.
inline constexpr std::chrono::seconds kEngineHeadDeadline{30};

class LocalEngineProxy final : public EngineProxy {
 public:
  LocalEngineProxy(engine::HostEngine& engine, BodyBudget& bodies,
                   std::chrono::seconds read_timeout = kReadTimeout)
      : engine_(engine), bodies_(bodies), read_timeout_(read_timeout) {}
  void proxy(Connection& client, const LocalRequest& request) override;

 private:
  engine::HostEngine& engine_;
  BodyBudget& bodies_;
  const std::chrono::seconds read_timeout_;
};

}  // namespace qm::local
