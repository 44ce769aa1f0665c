#pragma once

#include <filesystem>
#include <string>

#include "util/result.h"

namespace qm::util {

// The whole file as bytes; the system's text when it cannot be opened or read to its end.
Result<std::string> read_file(const std::filesystem::path& path);

}  // namespace qm::util
