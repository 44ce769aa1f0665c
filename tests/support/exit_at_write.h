#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "util/atomic_write.h"

namespace qm::testing {

namespace exit_at_write_detail {
inline std::string name;
inline util::WriteStage stage;
inline void hook(const std::filesystem::path& target, util::WriteStage at) {
  if (at == stage && target.filename() == name) ::_exit(42);
}
}  // namespace exit_at_write_detail

// Runs `body` in a child process that ends, with no clean-up (as a kill would), at `stage` of the
// first write of a file named `name`: the disk then holds exactly what a crash there leaves.
// True when the child ended there.
template <typename Body>
bool run_until_write(const std::string& name, util::WriteStage stage, Body&& body) {
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    exit_at_write_detail::name = name;
    exit_at_write_detail::stage = stage;
    util::set_atomic_write_fault(&exit_at_write_detail::hook);
    body();
    ::_exit(1);
  }
  int status = 0;
  return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 42;
}

}  // namespace qm::testing
