#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace qm::util {

// How a background thread waits between its rounds; tests pass a clock of their own.
class StoppableClock {
 public:
  virtual ~StoppableClock() = default;
  // Waits `d`; false, at once, once the thread is to end.
  virtual bool sleep_for(std::chrono::milliseconds d) = 0;
  // Ends every wait, the current one and all later ones.
  virtual void stop() = 0;
};

// Real time.
class SteadyStoppableClock final : public StoppableClock {
 public:
  bool sleep_for(std::chrono::milliseconds d) override;
  void stop() override;

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopped_ = false;
};

}  // namespace qm::util
