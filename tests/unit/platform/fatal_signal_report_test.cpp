#include "platform/linux/fatal_signal_report.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <utility>

namespace qm::platform::native {
namespace {

// A handler installed later that hands the signal on to the one before, as a script engine's
// does: the report must still end the process rather than run again or hang.
struct sigaction before_chain;
void chaining_handler(int sig) {
  before_chain.sa_handler(sig);
}

// A crash says which signal and where, and the process still ends by that signal (so a parent
// or a test harness sees the crash as such).
TEST(FatalSignalReport, ACrashWritesItsStackAndEndsByItsSignal) {
  for (const auto& [sig, chained] :
       {std::pair{SIGSEGV, false}, std::pair{SIGABRT, false}, std::pair{SIGSEGV, true}}) {
    SCOPED_TRACE(std::string(sigabbrev_np(sig)) + (chained ? " chained" : ""));
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      dup2(out[1], STDERR_FILENO);
      close(out[0]);
      report_fatal_signals();
      alarm(20);  // a report that loops or hangs ends by SIGALRM instead
      if (chained) {
        struct sigaction later {};
        later.sa_handler = chaining_handler;
        sigemptyset(&later.sa_mask);
        sigaction(sig, &later, &before_chain);
      }
      raise(sig);
      _exit(0);
    }
    close(out[1]);
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, n);
    close(out[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << text;
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_NE(text.find(std::string("fatal signal ") + sigabbrev_np(sig)), std::string::npos)
        << text;
    // At least the handler's frame and the test's below it.
    EXPECT_NE(text.find("unit_platform"), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace qm::platform::native
