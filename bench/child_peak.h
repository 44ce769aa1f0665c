#pragma once

// The peak resident memory that some work adds, measured in a child process so that what the
// bench made before (its input) is not counted. The child's address space is capped at 2 GiB, so
// that work that still grew without bound fails there instead of taking the machine.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

namespace qm::bench {

inline constexpr rlim_t kChildAddressSpace = 2ull * 1024 * 1024 * 1024;

inline long resident_kib() {
  long pages = 0, resident = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Runs `work` in a child; the peak growth in KiB, or -1 when the child failed or was killed.
inline long child_peak_kib(const std::function<void()>& work) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe_fds[0]);
    const rlimit cap{kChildAddressSpace, kChildAddressSpace};
    ::setrlimit(RLIMIT_AS, &cap);
    const long start = resident_kib();
    work();
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const long grown = usage.ru_maxrss - start;
    (void)!::write(pipe_fds[1], &grown, sizeof grown);
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  long grown = -1;
  if (::read(pipe_fds[0], &grown, sizeof grown) != sizeof grown) grown = -1;
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? grown : -1;
}

}  // namespace qm::bench
