#include "platform/linux/fatal_signal_report.h"

#include <execinfo.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <initializer_list>

namespace qm::platform::native {
namespace {

void write_text(const char* text) {
  const ssize_t ignored = ::write(STDERR_FILENO, text, std::strlen(text));
  (void)ignored;
}

// Only calls that are safe in a signal handler, once backtrace's library is loaded.
void on_fatal_signal(int sig) {
  write_text("quillmark: fatal signal ");
  write_text(sigabbrev_np(sig) ? sigabbrev_np(sig) : "?");
  write_text(", call stack:\n");
  void* frames[64];
  const int n = backtrace(frames, 64);
  backtrace_symbols_fd(frames, n, STDERR_FILENO);
  // The default action, set here since the engine's own handler may be the one that called
  // this: the process ends as it would have (once that handler returns, if it blocked the signal).
  signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace

void report_fatal_signals() {
  // backtrace loads its unwinder on first use, which is not safe inside the handler.
  void* warm[1];
  backtrace(warm, 1);
  struct sigaction action {};
  action.sa_handler = on_fatal_signal;
  action.sa_flags = SA_RESETHAND | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(sig, &action, nullptr);
}

}  // namespace qm::platform::native
