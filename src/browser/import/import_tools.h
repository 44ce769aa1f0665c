#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "browser/history/visit.h"
#include "util/result.h"

namespace qm::browser {

// A bookmark read from another browser or a bookmark file.
struct ImportedBookmark {
  std::string folder;  // enclosing folder names, outermost first, joined with "/"; "" for none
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

  friend bool operator==(const ImportResult&, const ImportResult&) = default;
};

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
