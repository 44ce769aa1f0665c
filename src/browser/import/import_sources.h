#pragma once

#include <string>
#include <vector>

#include "browser/import/import_roots.h"
#include "browser/import/import_tools.h"

namespace qm::browser {

// Always chrome, edge, brave and firefox, in that order. A Chromium-family source is available
// when its default profile holds "Bookmarks" or "History"; Firefox when a profile holds
// "places.sqlite". Nothing is cached.
std::vector<ImportSource> list_import_sources(const ImportRoots& roots);

// The reader of the id, compared byte for byte: "chrome", "edge", "brave", "firefox" or
// "safari"; any other id, "html" included, fails with "unknown browser".
util::Result<ImportResult> import_from_browser(const std::string& id, const ImportRoots& roots);

// The import tools over this user's folders, looked up anew for every call.
class SystemImportTools final : public ImportTools {
 public:
  std::vector<ImportSource> list_sources() override;
  util::Result<ImportResult> import_from_browser(const std::string& id) override;
  util::Result<ImportResult> import_bookmarks_html(const std::filesystem::path& file) override;
};

}  // namespace qm::browser
