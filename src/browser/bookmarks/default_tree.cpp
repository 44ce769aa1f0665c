/*
 * Builds the fallback tree from fixed ids and titles. Each path starts with a slash and is
 * appended to the origin as it stands.
 */
#include "browser/bookmarks/default_tree.h"

namespace qm::browser {

std::vector<Bookmark> default_bookmark_tree(const std::string& origin) {
  // Links carry no child list, whereas "other" has an empty one, so find_bookmark_folder can still
  // find it.
  auto link = [&origin](const char* id, const char* title, const char* path) {
    return Bookmark{id, title, origin + path, std::nullopt};
  };
  return {
      Bookmark{"bar", "Bookmarks Bar", std::nullopt,
               std::vector<Bookmark>{
                   link("d1", "Quillmark", "/next/home"), link("d2", "Search", "/search"),
                   link("d3", "Mail", "/next/mail"), link("d4", "Office", "/next/office")}},
      Bookmark{"other", "Other Bookmarks", std::nullopt, std::vector<Bookmark>{}},
  };
}

}  // namespace qm::browser
