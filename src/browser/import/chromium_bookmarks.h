#pragma once

#include <string_view>

#include "browser/import/import_tools.h"

namespace qm::browser {

// The bookmarks of a Chromium-family "Bookmarks" file, added to the result with their folders:
// the roots "bookmark_bar", "other" and "synced", in that order, each walked from no folder. A
// folder node is a folder inside its parent, named by its "name"; a link keeps its URL whatever
// the scheme, its title is its "name" when that is a string (even empty), else the URL. Nodes
// without a string "type" are left out with everything under them. Text that is not UTF-8 JSON,
// or nests deeper than the import's JSON cap, gives no bookmarks. Within the import caps.
void read_chromium_bookmarks(std::string_view text, ImportResult& result);

}  // namespace qm::browser
