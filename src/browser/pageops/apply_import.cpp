/*
 * Merges an import into the browser's record in a fixed order: bookmarks, then history, then tabs,
 * then a state push to every chrome. The import folder is fully built before the bookmarks lock is
 * taken, so that lock covers only the insertion. Bookmarks are saved straight away, while history
 * is only flagged dirty. The summary is filled first, because later steps move the history and
 * tabs out of the result.
 */
#include "browser/pageops/apply_import.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string_view>
#include <unordered_set>

#include "browser/bookmarks/bookmark_id.h"
#include "browser/bookmarks/bookmark_walks.h"
#include "browser/model/browser.h"
#include "browser/storage/browser_files.h"
#include "browser/windows/chrome_state.h"
#include "util/json_text.h"

namespace qm::browser {

namespace {

// A folder of the import: the first child folder of that title, made when missing.
Bookmark* child_folder(Bookmark& parent, const std::string& title) {
  // Links have no children, so a link with the same title is never taken for the folder. The match
  // is exact, case included.
  for (Bookmark& child : *parent.children)
    if (child.children && child.title == title) return &child;
  auto id = new_bookmark_id();
  if (!id) return nullptr;
  // The pointer returned below holds only until the parent's list grows again, so import_folder
  // walks down afresh from the import folder for every bookmark.
  parent.children->push_back({*id, title, std::nullopt, std::vector<Bookmark>{}});
  return &parent.children->back();
}

// The import folder with every bookmark in its folder path; none when no id can be made.
std::optional<Bookmark> import_folder(const std::string& name, const ImportResult& result) {
  auto id = new_bookmark_id();
  if (!id) return std::nullopt;
  Bookmark folder{*id, "Imported from " + name, std::nullopt, std::vector<Bookmark>{}};
  for (const ImportedBookmark& b : result.bookmarks) {
    Bookmark* at = &folder;
    // Levels below the import folder: root, import folder, its path, the link.
    std::size_t level = 2;
    for (std::string_view part : import_folder_names(result.folders, b.folder)) {
      if (!at) break;
      // An empty name adds no folder and no level; the link goes on to the next named part.
      if (part.empty()) continue;
      // With `at` on `level`, a new folder would sit at level + 1 and its link at level + 2. If
      // the limit were 4, one folder would fit (2 + 2), and a second (3 + 2) would stop the walk.
      if (level + 2 > kMaxBookmarkDepth) break;  // deeper paths land in the deepest folder
      at = child_folder(*at, std::string(part));
      ++level;
    }
    auto link_id = new_bookmark_id();
    if (!at || !link_id) continue;
    at->children->push_back({*link_id, b.title, b.url, std::nullopt});
  }
  return folder;
}

void merge_bookmarks(Browser& b, const std::string& name, const ImportResult& result) {
  auto folder = import_folder(name, result);
  if (!folder) return;
  auto roots = b.bookmarks.lock();
  std::vector<Bookmark>* other = find_bookmark_folder(*roots, "other");
  if (!other) {
    // Without the root the imported bookmarks would be lost while reported imported.
    roots->push_back({"other", "Other Bookmarks", std::nullopt, std::vector<Bookmark>{}});
    // Taken only after the push, which may move the roots in memory.
    other = &*roots->back().children;
  }
  other->push_back(std::move(*folder));
}

void merge_history(Browser& b, std::vector<Visit> imported) {
  {
    auto history = b.history.lock();
    // Filled from the existing history only, so several imported visits to one new URL all join.
    std::unordered_set<std::string> known;
    for (const Visit& v : *history) known.insert(v.url);
    std::vector<Visit> merged;
    merged.reserve(imported.size() + history->size());
    for (Visit& v : imported) {
      if (known.count(v.url)) continue;
      // top_sites adds these counts up, so a visit with zero would add nothing to its site.
      if (v.visits == 0) v.visits = 1;
      merged.push_back(std::move(v));
    }
    merged.insert(merged.end(), history->begin(), history->end());
    // Imported visits stand before existing ones here, so with equal stamps the stable sort keeps
    // them first and the cut below drops them first.
    std::stable_sort(merged.begin(), merged.end(),
                     [](const Visit& x, const Visit& y) { return x.last < y.last; });
    // The oldest are at the front: of 20,500 entries the first 500 go.
    if (merged.size() > kMaxHistoryEntries)
      merged.erase(merged.begin(), merged.begin() + static_cast<std::ptrdiff_t>(
                                                        merged.size() - kMaxHistoryEntries));
    *history = std::move(merged);
  }
  b.history_dirty = true;
}

}  // namespace

std::string import_source_name(const std::string& source) {
  static constexpr std::pair<std::string_view, std::string_view> kNames[] = {{"chrome", "Chrome"},
                                                                             {"edge", "Edge"},
                                                                             {"brave", "Brave"},
                                                                             {"firefox", "Firefox"},
                                                                             {"safari", "Safari"}};
  for (const auto& [id, name] : kNames)
    if (id == source) return std::string(name);
  return "HTML file";
}

ImportSummary apply_import(
    Browser& b, ImportResult result, bool open_tabs,
    const std::function<void(std::vector<std::string> urls)>& open_imported_tabs) {
  // Sizes must be read before the moves below, which may leave the lists empty.
  ImportSummary summary{import_source_name(result.source), result.bookmarks.size(),
                        result.history.size(), result.tabs.size(), result.note};
  // Without this check an import with no bookmarks would still add an empty folder.
  if (!result.bookmarks.empty()) {
    merge_bookmarks(b, summary.source, result);
    save_bookmarks(b);
  }
  merge_history(b, std::move(result.history));
  if (open_tabs && !result.tabs.empty()) open_imported_tabs(std::move(result.tabs));
  push_all_chrome_states(b);
  return summary;
}

std::string import_summary_json(const ImportSummary& s) {
  nlohmann::ordered_json j;
  j["source"] = s.source;
  j["bookmarks"] = s.bookmarks;
  j["history"] = s.history;
  j["tabs"] = s.tabs;
  j["note"] = s.note ? nlohmann::ordered_json(*s.note) : nlohmann::ordered_json(nullptr);
  return util::json_text(j);
}

}  // namespace qm::browser
