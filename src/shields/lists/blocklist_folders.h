#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Where list sets live and which one is in force. A set is a folder holding "latest.json" (its
// manifest), the list files, "scriptlets.json" and the data files that travel with the lists.
namespace qm::shields {

// The two places a set can come from: the per-user data folder (downloaded sets) and the
// program's resource folder (the set it ships). Either may be unknown.
struct ShieldsFolders {
  std::optional<std::filesystem::path> data_dir;
  std::optional<std::filesystem::path> resource_dir;
};

// The downloaded set's folder, "blocklists" in the data folder, whether or not it exists.
std::optional<std::filesystem::path> blocklists_dir(const ShieldsFolders& folders);
// Where a new set is put together before it replaces the downloaded one.
std::optional<std::filesystem::path> blocklists_partial_dir(const ShieldsFolders& folders);
// The shipped set, "resources/blocklists" in the resource folder; none without a "latest.json".
std::optional<std::filesystem::path> resource_blocklists_dir(const ShieldsFolders& folders);

// The string "version" of the folder's "latest.json"; none when the file is missing, unreadable,
// not a JSON object or its "version" is no string.
std::optional<std::string> blocklist_version(const std::filesystem::path& folder);

// Byte-wise order, the shorter string first on a common start: "9" is greater than "10".
bool version_less(std::string_view a, std::string_view b);

// The set in force: the downloaded one (when it has a "latest.json") unless the shipped one has
// a version and the downloaded one has none or a smaller one; equal versions keep the download.
std::optional<std::filesystem::path> active_blocklists_dir(const ShieldsFolders& folders);

// The file of that name in the set in force, else in the shipped set; none when neither has it.
std::optional<std::filesystem::path> blocklist_data_file(const ShieldsFolders& folders,
                                                         std::string_view name);

}  // namespace qm::shields
