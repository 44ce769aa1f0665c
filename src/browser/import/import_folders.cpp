/*
 * Numbers folders by their place in the result's list and keeps a parallel list of extents, so a
 * new folder's limits follow from its parent alone.
 */
#include "browser/import/import_folders.h"

#include "browser/import/import_common.h"

namespace qm::browser {

std::optional<std::uint32_t> ImportFolders::add(std::uint32_t parent, std::string_view name) {
  Extent extent;
  if (parent < extents_.size()) {
    extent = extents_[parent];
    ++extent.path_bytes;  // the "/"
  } else {
    parent = kNoImportFolder;
  }
  std::string title = import_title(name);
  extent.path_bytes += title.size();
  // A top folder has depth 1, so depth 256 is kept and 257 refused.
  if (++extent.depth > kMaxImportFolderDepth || extent.path_bytes > kMaxImportPathBytes ||
      out_.size() >= kNoImportFolder)
    return std::nullopt;
  out_.push_back({parent, std::move(title)});
  extents_.push_back(extent);
  return static_cast<std::uint32_t>(out_.size() - 1);
}

void ImportFolders::truncate(std::size_t count) {
  if (count < out_.size()) out_.resize(count);
  if (count < extents_.size()) extents_.resize(count);
}

}  // namespace qm::browser
