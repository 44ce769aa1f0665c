#pragma once

#include <chrono>
#include <cstdint>

#include "browser/storage/persistence.h"

namespace qm::testing {

// Time for the browser's persistence thread, as far as a test lets it run: each wait moves
// `now` on at once, and the wait that would pass `until` ms ends the thread's body.
class FakePersistClock final : public browser::PersistClock {
 public:
  explicit FakePersistClock(std::int64_t until) : until_(until) {}
  bool sleep_for(std::chrono::milliseconds d) override {
    if (stopped_ || now + d.count() > until_) return false;
    now += d.count();
    return true;
  }
  void stop() override { stopped_ = true; }

  std::int64_t now = 0;

 private:
  std::int64_t until_;
  bool stopped_ = false;
};

}  // namespace qm::testing
