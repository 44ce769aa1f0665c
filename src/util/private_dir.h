#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace qm::util {

// Makes `dir` a folder only this user can enter: creates it with mode 0700, or accepts an
// existing one only when it is a real folder (no link) owned by this user, and narrows it to
// 0700. False when it is anything else, so that a folder another user planted in a shared
// place is never written into.
bool ensure_private_dir(const std::filesystem::path& dir);

// A new folder with mode 0700 named prefix + six random characters; nullopt when none can be
// made.
std::optional<std::filesystem::path> make_private_temp_dir(const std::string& prefix);

}  // namespace qm::util
