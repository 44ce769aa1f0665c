#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "shields/lists/blocklist_folders.h"
#include "support/minisign_tool.h"
#include "support/test_files.h"

namespace qm::shields {

// A data folder and a resource folder in a temporary folder, and list sets written into them.
class ListSets {
 public:
  ListSets() {
    std::filesystem::create_directories(data());
    std::filesystem::create_directories(share());
  }
  std::filesystem::path data() const { return root_.path() / "data"; }
  std::filesystem::path share() const { return root_.path() / "share"; }
  std::filesystem::path downloaded() const { return data() / "blocklists"; }
  std::filesystem::path shipped() const { return share() / "resources" / "blocklists"; }
  ShieldsFolders folders() const { return {data(), share()}; }

  // A set whose "latest.json" holds `manifest` verbatim; none writes no manifest at all.
  static void write_set(const std::filesystem::path& dir,
                        const std::optional<std::string>& manifest) {
    std::filesystem::create_directories(dir);
    if (manifest) testing::write_text(dir / "latest.json", *manifest);
  }
  static std::string manifest_of(const std::string& version) {
    return R"({"version": ")" + version + R"(", "files": []})";
  }

 private:
  testing::TempDir root_;
};

}  // namespace qm::shields
