#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace qm::browser {

// The local path a "file:" URL names, as this platform reads it: only an empty host or
// "localhost" names a file here (no network shares). None for any other URL.
std::optional<std::filesystem::path> path_of_file_url(std::string_view url);

}  // namespace qm::browser
