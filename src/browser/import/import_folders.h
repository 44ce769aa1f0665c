#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "browser/import/import_tools.h"

namespace qm::browser {

// Adds the folders a reader meets to a result's list, each once, holding each folder's depth
// and path length so that the caps cost nothing per link.
class ImportFolders {
 public:
  explicit ImportFolders(std::vector<ImportedFolder>& out) : out_(out) {}

  // A folder of that name (cut to the title cap) inside `parent` (kNoImportFolder for the top);
  // none when it would lie deeper than kMaxImportFolderDepth or its path would pass
  // kMaxImportPathBytes: such a folder is left out with everything in it.
  std::optional<std::uint32_t> add(std::uint32_t parent, std::string_view name);

  // Drops the folders from `count` on (those of a part the reader gives up).
  void truncate(std::size_t count);

 private:
  struct Extent {
    int depth = 0;
    std::size_t path_bytes = 0;
  };
  std::vector<ImportedFolder>& out_;
  std::vector<Extent> extents_;
};

}  // namespace qm::browser
