#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "engine/state/engine_types.h"
#include "engine/state/status_events.h"
#include "platform/child_process.h"

namespace qm::engine {

using SteadyTime = std::chrono::steady_clock::time_point;

// What everything about the pack shares. One mutex guards every field, each taken for one short
// step; `changed` is notified whenever `run` may have changed.
struct Engine {
  std::mutex mu;
  std::condition_variable changed;
  std::unique_ptr<platform::ChildInput> input;    // the running engine's standard input
  std::shared_ptr<platform::ChildProcess> child;  // the running engine
  PackStatus install;
  EngineRun run;
  std::optional<SteadyTime> idle_since;  // when `users` last fell to 0
  std::uint64_t users = 0;               // document windows that use the engine
  bool cancel = false;                   // stop the running pack download
  // Counts the stops asked for: a caller that waited across one is told "stopped".
  std::uint64_t stops = 0;
  // Set by a stop (the exit, the pack's removal); until a document acquires the engine again no
  // waiting caller starts one.
  bool held_stopped = false;
  EngineMode mode = EngineMode::ask;
  // The installed pack's size from its stored manifest, read when the pack was found or put in
  // place, so that the status never reads a file on the UI thread.
  std::uint64_t installed_bytes = 0;
  // Where threads of the engine post status changes; cleared before the program's loop ends.
  StatusEvents* events = nullptr;
};

// Posts a status change when someone still listens. Takes the lock.
void post_status(Engine& engine);

}  // namespace qm::engine
