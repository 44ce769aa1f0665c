#pragma once

namespace qm::platform::native {

// On a crash (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) writes the signal and the call stack to
// standard error, then ends by the same signal as before: a crash seen once, in a test or by a
// person who kept the output, then says where it happened.
void report_fatal_signals();

}  // namespace qm::platform::native
