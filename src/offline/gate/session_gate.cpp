/*
 * Works out whether a gated opener may act and hands the verdict to its UI half. An allowed call
 * finishes inside run itself; any other goes to a pool task that waits for the slot to fill,
 * checks again, syncs if still refused and posts the half to the UI thread.
 */
#include "offline/gate/session_gate.h"

#include <thread>

#include "util/worker_pool.h"

namespace qm::offline {

// A known sign-in state wins even when it is false, so grace counts only while that state is
// unknown. With grace_until 5000, a clock at 5000 is already too late.
bool signed_in_or_grace(const OfflineSlot& slot) {
  const auto offline = slot.get();
  if (!offline) return false;
  auto fields = offline->lock();
  if (fields->signed_in) return *fields->signed_in;
  return fields->grace_until && *fields->grace_until > offline->clock().now_ms();
}

SessionGate::SessionGate(const OfflineSlot& slot, GateLinks& links, util::WorkerPool& pool,
                         std::chrono::milliseconds state_wait)
    : slot_(slot), links_(links), pool_(pool), state_wait_(state_wait) {}

void SessionGate::run(std::function<void(bool allowed)> ui_half,
                      const std::function<void()>& waiting) {
  if (signed_in_or_grace(slot_)) {
    ui_half(true);
    return;
  }
  if (waiting) waiting();
  passes_.spawn_blocking(pool_, [this, half = std::move(ui_half)]() mutable {
    const auto until = std::chrono::steady_clock::now() + state_wait_;
    // When the deadline passes with the slot still empty, the verdict is false and the sync is
    // still tried.
    while (!slot_.get() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // A state published after the ask may already hold the verdict (the grace its marker
    // keeps): the service is asked only when it does not.
    bool allowed = signed_in_or_grace(slot_);
    if (!allowed) {
      links_.sync_now();
      allowed = signed_in_or_grace(slot_);
    }
    links_.post_main([half = std::move(half), allowed] { half(allowed); });
  });
}

}  // namespace qm::offline
