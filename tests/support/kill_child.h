#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace qm::testing {

// Forks a child that runs `body(ready_fd)` (which never returns and writes one byte to ready_fd
// once its first work is on disk), waits for that byte, lets it run `delay` longer and kills it
// with SIGKILL. False when the child could not start or never signalled.
template <typename Body>
bool fork_and_kill(Body&& body, std::chrono::microseconds delay) {
  int ready[2];
  if (::pipe(ready) != 0) return false;
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    ::close(ready[0]);
    body(ready[1]);
    ::_exit(1);
  }
  ::close(ready[1]);
  char byte = 0;
  const bool started = ::read(ready[0], &byte, 1) == 1;
  ::close(ready[0]);
  std::this_thread::sleep_for(delay);
  ::kill(child, SIGKILL);
  int status = 0;
  return ::waitpid(child, &status, 0) == child && started;
}

}  // namespace qm::testing
