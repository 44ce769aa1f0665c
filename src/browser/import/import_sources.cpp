/*
 * Lists the browsers that can be offered for import and sends each import to the reader for its
 * id. The free functions work on the roots they are given, while SystemImportTools takes fresh
 * roots from the environment for each listing or browser import and passes them on. Safari is
 * accepted by id but is not in the list.
 */
#include "browser/import/import_sources.h"

#include "browser/import/chromium_reader.h"
#include "browser/import/firefox_reader.h"
#include "browser/import/html_bookmarks.h"
#include "browser/import/import_common.h"
#include "browser/import/safari_reader.h"

namespace qm::browser {

std::vector<ImportSource> list_import_sources(const ImportRoots& roots) {
  std::vector<ImportSource> out;
  for (const auto& [id, name] :
       {std::pair{"chrome", "Google Chrome"}, std::pair{"edge", "Microsoft Edge"},
        std::pair{"brave", "Brave"}}) {
    auto profile = chromium_profile_dir(id, roots);
    // Either file is enough; without a profile folder the browser is still listed, as unavailable.
    const bool available =
        profile && (path_exists(*profile / "Bookmarks") || path_exists(*profile / "History"));
    out.push_back({id, name, available});
  }
  out.push_back({"firefox", "Firefox", firefox_profile_dir(roots).has_value()});
  return out;
}

util::Result<ImportResult> import_from_browser(const std::string& id, const ImportRoots& roots) {
  if (id == "chrome" || id == "edge" || id == "brave") return import_chromium(id, roots);
  if (id == "firefox") return import_firefox(roots);
  if (id == "safari") return import_safari(roots);
  return util::fail("unknown browser");
}

std::vector<ImportSource> SystemImportTools::list_sources() {
  return list_import_sources(import_roots_from_environment());
}

util::Result<ImportResult> SystemImportTools::import_from_browser(const std::string& id) {
  // Qualified because the member of the same name hides the free function here.
  return browser::import_from_browser(id, import_roots_from_environment());
}

util::Result<ImportResult> SystemImportTools::import_bookmarks_html(
    const std::filesystem::path& file) {
  return browser::import_bookmarks_html(file);
}

}  // namespace qm::browser
