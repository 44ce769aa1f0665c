#pragma once

#include <cstdint>
#include <optional>

#include "util/result.h"

namespace qm::engine {

// The engine as the local document host reaches it. Any thread; both calls may wait.
class HostEngine {
 public:
  virtual ~HostEngine() = default;
  // The port of a ready engine, after waiting for one that is starting; none when it is stopped
  // or failed. Never starts one, so that no page can start the engine without a document.
  virtual std::optional<std::uint16_t> running_port() = 0;
  // Starts the engine when it does not run and waits for it: its port, or why it is not ready.
  virtual util::Result<std::uint16_t> wait_engine_ready() = 0;
};

}  // namespace qm::engine
