#pragma once

#include <filesystem>
#include <optional>

namespace qm::offline {

// The offline folder and its "cloud" folder, both made with mode 0700: "offline" in the data
// folder, or without one a new private temporary folder (never a fixed name in a shared place).
// None when neither can be made.
std::optional<std::filesystem::path> make_offline_folder(
    const std::optional<std::filesystem::path>& data_dir);

}  // namespace qm::offline
