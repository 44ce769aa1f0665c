#pragma once

#include <chrono>
#include <functional>

#include "offline/state/offline.h"
#include "util/running_tasks.h"

namespace qm::util {
class WorkerPool;
}

namespace qm::offline {

// Whether the session lets a gated opener act now: never before the state exists; the user's
// known sign-in state when there is one; else while the grace period lasts. Never blocks on
// more than the state's lock.
bool signed_in_or_grace(const OfflineSlot& slot);

// What the gate needs around it.
class GateLinks {
 public:
  virtual ~GateLinks() = default;
  // A sync pass now, on the calling thread: it learns whether the user is signed in.
  virtual void sync_now() = 0;
  virtual void post_main(std::function<void()> task) = 0;
};

// Runs the UI half of a gated opener with the gate's verdict: at once when the session allows
// it, otherwise once a forced pass on the blocking pool has asked the service. At a cold start
// that pass first waits for the state to be published (at most `state_wait`), so that a document
// opened before the program ran is not sent to sign-in within a valid grace period; a state that
// then lets the opener act needs no pass.
class SessionGate {
 public:
  SessionGate(const OfflineSlot& slot, GateLinks& links, util::WorkerPool& pool,
              std::chrono::milliseconds state_wait = std::chrono::seconds(10));
  // Waits for the passes it started.
  ~SessionGate() = default;
  SessionGate(const SessionGate&) = delete;
  SessionGate& operator=(const SessionGate&) = delete;
  // UI thread; `ui_half` runs there. `waiting`, when given, runs first and at once when the
  // verdict must wait for a pass.
  void run(std::function<void(bool allowed)> ui_half, const std::function<void()>& waiting = {});

 private:
  const OfflineSlot& slot_;
  GateLinks& links_;
  util::WorkerPool& pool_;
  const std::chrono::milliseconds state_wait_;
  util::RunningTasks passes_;
};

}  // namespace qm::offline
