#pragma once

#include <chrono>
#include <thread>

namespace qm::testing {

// Takes turns of `turn` (one step of the loop under test: running what was posted to it) until
// `done` holds or `timeout` has passed; answers done(). A turn that finds nothing to do answers
// false (or 0), and the wait then rests 2 ms, so that the threads it waits for get on.
template <class Done, class Turn>
bool run_until(Done&& done, Turn&& turn, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return done();
    if (!turn()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Waits for other threads alone: there is no loop to run.
template <class Done>
bool run_until(Done&& done, std::chrono::milliseconds timeout) {
  return run_until(
      done, [] { return false; }, timeout);
}

}  // namespace qm::testing
