#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "browser/model/visit.h"
#include "util/result.h"

namespace qm::browser {

// No folder: a bookmark outside every folder, or the parent of an outermost folder.
inline constexpr std::uint32_t kNoImportFolder = 0xFFFFFFFF;

// A folder met by a reader. Links and inner folders refer to it by its place in the result's
// list instead of each holding the whole path, which a hostile file could make huge.
struct ImportedFolder {
  std::uint32_t parent = kNoImportFolder;  // an earlier folder of the list, or none
  std::string name;

  friend bool operator==(const ImportedFolder&, const ImportedFolder&) = default;
};

// A bookmark read from another browser or a bookmark file.
struct ImportedBookmark {
  std::uint32_t folder = kNoImportFolder;  // its folder in ImportResult::folders
  std::string title;
  std::string url;

  friend bool operator==(const ImportedBookmark&, const ImportedBookmark&) = default;
};

// Everything one import found; owned whole and handed to the merge.
struct ImportResult {
  std::string source;  // "chrome", "edge", "brave", "firefox", "safari" or "html"
  std::vector<ImportedBookmark> bookmarks;
  std::vector<Visit> history;     // url, title, visits, last
  std::vector<std::string> tabs;  // URLs of the source's open tabs
  std::optional<std::string> note;
  std::vector<ImportedFolder> folders;  // what the bookmarks' folder numbers name

  friend bool operator==(const ImportResult&, const ImportResult&) = default;
};

// The names of a folder and of the folders around it, outermost first; none for
// kNoImportFolder. A parent that is not an earlier folder ends the chain, so it always ends.
inline std::vector<std::string_view> import_folder_names(const std::vector<ImportedFolder>& folders,
                                                         std::uint32_t folder) {
  std::vector<std::string_view> names;
  for (std::uint32_t at = folder; at < folders.size();) {
    names.push_back(folders[at].name);
    const std::uint32_t parent = folders[at].parent;
    if (parent >= at) break;
    at = parent;
  }
  return {names.rbegin(), names.rend()};
}

// The same names joined with "/"; "" for none.
inline std::string import_folder_path(const std::vector<ImportedFolder>& folders,
                                      std::uint32_t folder) {
  std::string path;
  for (std::string_view name : import_folder_names(folders, folder)) {
    if (!path.empty()) path += '/';
    path += name;
  }
  return path;
}

// One row of the source list offered on the settings page.
struct ImportSource {
  std::string id;
  std::string name;
  bool available = false;

  friend bool operator==(const ImportSource&, const ImportSource&) = default;
};

// Reads other browsers' data. Every call blocks (files, databases): run it on a blocking
// pool, never on the UI thread.
class ImportTools {
 public:
  virtual ~ImportTools() = default;

  // The sources in their fixed order, each with whether it can be read now.
  virtual std::vector<ImportSource> list_sources() = 0;
  // Imports from the browser with this id, compared byte for byte.
  virtual util::Result<ImportResult> import_from_browser(const std::string& id) = 0;
  // Imports the bookmarks of a bookmark HTML file.
  virtual util::Result<ImportResult> import_bookmarks_html(const std::filesystem::path& file) = 0;
};

// Until the readers exist: no source to list, and every import is refused.
class NoImportTools final : public ImportTools {
 public:
  std::vector<ImportSource> list_sources() override { return {}; }
  util::Result<ImportResult> import_from_browser(const std::string&) override {
    return util::fail("unknown browser");
  }
  util::Result<ImportResult> import_bookmarks_html(const std::filesystem::path&) override {
    return util::fail("unknown browser");
  }
};

}  // namespace qm::browser
