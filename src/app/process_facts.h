#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "shell/startup/startup.h"

namespace qm::app {

// Another copy of this user's program runs (asked before the self-test starts).
bool selftest_finds_other_copy();

// The folder the program was started in; none when it cannot be read.
std::optional<std::filesystem::path> working_folder();

// The per-user data folder; none when it cannot be determined.
std::optional<std::filesystem::path> data_folder();

// How this copy was started: its arguments and working `folder`, the deep links among them, the
// self-test's plan (the variable's text, when it is valid UTF-8) and the data folder.
shell::LaunchInfo launch_info(const std::vector<std::string>& args,
                              const std::optional<std::filesystem::path>& folder,
                              const char* selftest_plan);

}  // namespace qm::app
