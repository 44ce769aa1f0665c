#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>

#include "core/commands/invocation.h"

namespace qm::platform {
class EventLoop;
}

namespace qm::browser {

inline constexpr char kTimeout[] = "timeout";

// Runs steps on the UI thread for callers on worker threads and waits for their answers, at most
// `limit` each. The posted step owns the answer slot together with the waiter, so a step that
// runs after the wait gave up writes into a slot nobody reads, and a step that is dropped
// unrun ends the wait at once. While the UI thread is stuck every wait holds one worker; at most
// `max_waiting` wait at a time and further calls answer "timeout" at once, so a page calling in a
// loop cannot take the pool's workers from every other command.
class UiWaiter {
 public:
  struct Options {
    std::chrono::milliseconds limit{10'000};
    std::size_t max_waiting = 8;
  };
  UiWaiter(platform::EventLoop& loop, Options options);

  // Not on the UI thread.
  core::Answer run(std::function<core::Answer()> step);

 private:
  platform::EventLoop& loop_;
  Options options_;
  std::atomic<std::size_t> waiting_{0};
};

}  // namespace qm::browser
