#include "browser/import/chromium_bookmarks.h"

#include <nlohmann/json.hpp>
#include <string>

#include "browser/import/import_common.h"

namespace qm::browser {

namespace {

using Json = nlohmann::json;

void walk_chromium_bookmarks(const Json& node, const std::string& parent,
                             std::vector<ImportedBookmark>& out, int depth) {
  if (!node.is_object()) return;
  auto type = node.find("type");
  if (type == node.end() || !type->is_string()) return;
  auto name = node.find("name");
  const bool named = name != node.end() && name->is_string();
  if (*type == "folder") {
    if (depth >= kMaxImportFolderDepth) return;
    std::string title = named ? name->get<std::string>() : std::string();
    std::string path = parent.empty() ? title : parent + "/" + title;
    auto children = node.find("children");
    if (children == node.end() || !children->is_array()) return;
    for (const Json& child : *children) walk_chromium_bookmarks(child, path, out, depth + 1);
  } else if (*type == "url") {
    auto url = node.find("url");
    if (url == node.end() || !url->is_string()) return;
    out.push_back({parent, named ? name->get<std::string>() : url->get<std::string>(),
                   url->get<std::string>()});
  }
}

}  // namespace

std::vector<ImportedBookmark> read_chromium_bookmarks(std::string_view text) {
  std::vector<ImportedBookmark> out;
  if (!is_utf8(text)) return out;
  const Json doc = Json::parse(text, nullptr, false);
  if (doc.is_discarded()) return out;
  // What the pointer "/roots/" + name finds, looked up without exceptions.
  if (!doc.is_object()) return out;
  auto roots = doc.find("roots");
  if (roots == doc.end() || !roots->is_object()) return out;
  for (const char* name : {"bookmark_bar", "other", "synced"}) {
    if (auto root = roots->find(name); root != roots->end())
      walk_chromium_bookmarks(*root, "", out, 0);
  }
  return out;
}

}  // namespace qm::browser
