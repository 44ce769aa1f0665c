#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "shields/lists/blocklist_update.h"
#include "shields/lists/shields_state.h"

namespace qm::shields {

// How the updater thread waits; tests pass a clock of their own.
class UpdaterClock {
 public:
  virtual ~UpdaterClock() = default;
  // Waits `d`; false, at once, once the thread is to end.
  virtual bool sleep_for(std::chrono::milliseconds d) = 0;
  // Ends the current wait and every later one.
  virtual void stop() = 0;
};

class SteadyUpdaterClock final : public UpdaterClock {
 public:
  bool sleep_for(std::chrono::milliseconds d) override;
  void stop() override;

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopped_ = false;
};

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
