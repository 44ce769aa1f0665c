#pragma once

#include <string>
#include <vector>

#include "browser/model/bookmark.h"

namespace qm::browser {

// "bar" (Bookmarks Bar) with four links to the service, and an empty "other" (Other Bookmarks):
// the tree used while "bookmarks.json" gives no usable list.
std::vector<Bookmark> default_bookmark_tree(const std::string& service_origin);

}  // namespace qm::browser
