#pragma once

#include <string_view>
#include <vector>

#include "browser/import/import_tools.h"

namespace qm::browser {

// The bookmarks of a Chromium-family "Bookmarks" file: the roots "bookmark_bar", "other" and
// "synced", in that order, each walked from an empty folder path. A folder's path is its
// parent's path, "/" and its name; a link keeps its URL whatever the scheme, its title is its
// "name" when that is a string (even empty), else the URL. Nodes without a string "type" are
// left out with everything under them. Text that is not UTF-8 JSON gives no bookmarks.
std::vector<ImportedBookmark> read_chromium_bookmarks(std::string_view text);

}  // namespace qm::browser
