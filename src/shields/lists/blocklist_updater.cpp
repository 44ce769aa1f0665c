/*
 * Runs a background thread that builds the engines once, then waits, checks and rebuilds in a loop
 * until its clock reports a stop. The constructor wraps the given stop callback, so the destructor
 * can interrupt a download as well as a wait.
 */
#include "shields/lists/blocklist_updater.h"

namespace qm::shields {

namespace {

// Runs one step of the thread; whatever it throws ends the step, never the thread.
template <typename F>
void guarded(F&& step) {
  try {
    step();
  } catch (...) {
  }
}

}  // namespace

BlocklistUpdater::BlocklistUpdater(Shields& shields, BlocklistUpdate update, UpdaterTimings timings,
                                   std::unique_ptr<UpdaterClock> clock)
    : shields_(shields), update_(std::move(update)), timings_(timings), clock_(std::move(clock)) {
  auto outer = std::move(update_.stopping);
  update_.stopping = [this, outer = std::move(outer)] {
    return stopping_.load() || (outer && outer());
  };
}

BlocklistUpdater::~BlocklistUpdater() {
  // The flag comes before the clock, so a woken thread already sees it; the join is last because
  // the thread uses this object's members.
  stopping_ = true;
  clock_->stop();
  if (thread_.joinable()) thread_.join();
}

void BlocklistUpdater::start() {
  std::call_once(started_, [this] { thread_ = std::thread([this] { run(); }); });
}

void BlocklistUpdater::run() {
  guarded([this] { rebuild_engines(shields_, update_.folders); });
  if (!clock_->sleep_for(timings_.first_check)) return;
  for (;;) {
    guarded([this] {
      const auto updated = update_blocklists(update_);
      // Skipped while stopping, so the destructor's join need not wait for a rebuild.
      if (updated && *updated && !stopping_) rebuild_engines(shields_, update_.folders);
    });
    if (!clock_->sleep_for(timings_.interval)) return;
  }
}

}  // namespace qm::shields
