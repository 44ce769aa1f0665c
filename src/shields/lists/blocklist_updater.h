#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "shields/lists/blocklist_update.h"
#include "shields/lists/shields_state.h"
#include "util/stoppable_clock.h"

namespace qm::shields {

// How the updater thread waits; tests pass a clock of their own.
using UpdaterClock = util::StoppableClock;
using SteadyUpdaterClock = util::SteadyStoppableClock;

struct UpdaterTimings {
  std::chrono::milliseconds first_check{120'000};  // after the first browser window
  std::chrono::milliseconds interval{21'600'000};  // after each check
};

// The thread that keeps shields current: builds the engines from the set on disk at once, then
// after `first_check` and every `interval` after that runs an update check and rebuilds when
// it installed a newer set. Failed checks are dropped; the next cycle tries again. Nothing it
// runs may end it with an exception. Started at most once; the destructor stops the clock,
// makes a check in progress give up and joins the thread.
class BlocklistUpdater {
 public:
  BlocklistUpdater(Shields& shields, BlocklistUpdate update, UpdaterTimings timings,
                   std::unique_ptr<UpdaterClock> clock);
  ~BlocklistUpdater();
  BlocklistUpdater(const BlocklistUpdater&) = delete;
  BlocklistUpdater& operator=(const BlocklistUpdater&) = delete;

  // Starts the thread on the first call; later calls do nothing. Any thread.
  void start();

 private:
  void run();

  Shields& shields_;
  BlocklistUpdate update_;
  UpdaterTimings timings_;
  std::unique_ptr<UpdaterClock> clock_;
  std::atomic<bool> stopping_{false};
  std::once_flag started_;
  std::thread thread_;
};

}  // namespace qm::shields
