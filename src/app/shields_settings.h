#pragma once

#include <filesystem>

#include "shields/shields_runtime.h"

namespace qm::app {

// The program's shields settings: the lists under the data folder, the shipped set beside
// `program`, and the environment's overrides.
shields::ShieldsSettings program_shields_settings(const std::filesystem::path& program);

}  // namespace qm::app
