#pragma once

#include <string>
#include <string_view>

namespace qm::shell {

// The line written when the self-test finds another copy of the program running.
inline constexpr char kSelftestAlreadyRunning[] =
    "[selftest] Quillmark is already running; not starting (would hand off to it).\n";

// The number of lines of a process list (one process id a line) that name another process than
// `own_pid`: each line is cut at its line end and trimmed; empty lines count for nothing.
int count_other_copies(std::string_view pgrep_output, long own_pid);

}  // namespace qm::shell
