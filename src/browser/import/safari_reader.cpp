/*
 * Builds one import result from Safari's bookmark list and history database. The bookmark bytes
 * pass a size and shape check, are parsed by libplist and then walked recursively, with folders
 * registered on the way down. The history is read from a copy of the database, one row at a time,
 * and rows with unexpected types are dropped. The two halves are independent: when one cannot be
 * read, the entries of the other are still returned.
 */
#include "browser/import/safari_reader.h"

#include <plist/plist.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "browser/import/import_common.h"
#include "browser/import/import_copy.h"
#include "browser/import/import_folders.h"
#include "browser/import/import_read.h"
#include "browser/import/plist_shape.h"

namespace qm::browser {

namespace {

// Seconds from the Unix epoch to 2001-01-01, in milliseconds.
constexpr std::int64_t kSafariEpochMs = 978307200000;

// plist_t is itself a void pointer, so the owner is a unique_ptr<void>. Only the root is freed;
// that frees the nodes below it, which the walk merely borrows.
struct FreePlist {
  void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};

// Accepts a null node, so a lookup of a missing key can be passed straight in. The text belongs to
// the node and is copied out.
std::optional<std::string> string_of(plist_t node) {
  if (!node || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
  std::uint64_t length = 0;
  const char* text = plist_get_string_ptr(node, &length);
  return text ? std::string(text, length) : std::string();
}

std::optional<std::string> dict_string(plist_t dict, const char* key) {
  return string_of(plist_dict_get_item(dict, key));
}

// The recursion is bounded only by the nesting check that read_safari_bookmarks() makes before
// parsing, so that check must come first.
void walk_safari_bookmarks(plist_t node, std::uint32_t parent, ImportFolders& folders,
                           ImportResult& out) {
  if (!node || plist_get_node_type(node) != PLIST_DICT) return;
  auto type = dict_string(node, "WebBookmarkType");
  if (!type) return;
  if (*type == "WebBookmarkTypeLeaf") {
    auto url = dict_string(node, "URLString");
    // Past the cap a leaf is skipped but the walk goes on, so later folders are still added.
    if (!url || !is_http_like(*url) || out.bookmarks.size() >= kMaxImportEntries) return;
    std::optional<std::string> title;
    if (plist_t uri = plist_dict_get_item(node, "URIDictionary");
        uri && plist_get_node_type(uri) == PLIST_DICT)
      title = dict_string(uri, "title");
    out.bookmarks.push_back({parent, import_title(title.value_or(*url)), *url});
  } else if (*type == "WebBookmarkTypeList") {
    std::string title = dict_string(node, "Title").value_or(std::string());
    // Returning here leaves out everything below the reading list too.
    if (title == "com.apple.ReadingList") return;
    if (title == "BookmarksBar") title = "Bookmarks Bar";
    if (title == "BookmarksMenu") title = "Bookmarks Menu";
    plist_t children = plist_dict_get_item(node, "Children");
    // Tested before the folder is added, so a list without children leaves no folder behind.
    if (!children || plist_get_node_type(children) != PLIST_ARRAY) return;
    const auto folder = folders.add(parent, title);
    if (!folder) return;
    const std::uint32_t n = plist_array_get_size(children);
    for (std::uint32_t i = 0; i < n; ++i)
      walk_safari_bookmarks(plist_array_get_item(children, i), *folder, folders, out);
  }
}

// x × 1000 toward zero, held to the 64-bit range; not a number gives 0.
std::int64_t saturating_ms(double seconds) {
  // Not a number fails both range comparisons below, and casting it to an integer would be
  // undefined.
  if (std::isnan(seconds)) return 0;
  const double ms = std::trunc(seconds * 1000.0);
  constexpr auto lo = std::numeric_limits<std::int64_t>::min();
  constexpr auto hi = std::numeric_limits<std::int64_t>::max();
  if (ms <= static_cast<double>(lo)) return lo;
  // As a double the upper limit rounds up to 2^63, one more than the type holds, so the comparison
  // must include equality to keep that value from the cast.
  if (ms >= static_cast<double>(hi)) return hi;
  return static_cast<std::int64_t>(ms);
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum))
    return b > 0 ? std::numeric_limits<std::int64_t>::max()
                 : std::numeric_limits<std::int64_t>::min();
  return sum;
}

}  // namespace

bool read_safari_bookmarks(std::string_view bytes, ImportResult& result) {
  // libplist takes the length as 32 bits, so a larger input would be cut by the cast below.
  if (bytes.empty() || bytes.size() > std::numeric_limits<std::uint32_t>::max() ||
      !plist_within_limits(bytes, kMaxImportNesting, kMaxImportPlistNodes))
    return false;
  plist_t raw = nullptr;
  plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &raw);
  // The parser's return code is not used; a root still null is what marks a failure.
  if (!raw) return false;
  std::unique_ptr<void, FreePlist> root(raw);
  ImportFolders folders(result.folders);
  walk_safari_bookmarks(raw, kNoImportFolder, folders, result);
  return true;
}

// The column numbers follow the order of kSafariHistoryQuery and must change with it. A time of
// 700000000.5 becomes 700000000500 ms, and with the epoch added 1678307200500.
std::optional<Visit> safari_history_row(const DbRow& row) {
  auto url = row.text(0);
  auto title = row.text(1);
  auto count = row.int64(2);
  auto time = row.real(3);
  if (!url || !title || !count || !time) return std::nullopt;
  return Visit{std::move(*url), std::move(*title),
               saturating_add(saturating_ms(*time), kSafariEpochMs),
               static_cast<std::uint32_t>(*count)};
}

util::Result<ImportResult> import_safari(const ImportRoots& roots) {
  if (!roots.home) return util::fail("not found");
  const std::filesystem::path dir = *roots.home / "Library" / "Safari";
  std::error_code ec;
  // With the error code a failed lookup counts as no folder instead of throwing.
  if (!std::filesystem::is_directory(dir, ec)) return util::fail("not found");
  ImportResult result;
  result.source = "safari";
  auto bytes = read_import_file(dir / "Bookmarks.plist", kMaxImportFileBytes);
  if (!bytes || !read_safari_bookmarks(*bytes, result)) result.note = kSafariAccessNote;
  if (auto copy = copy_locked_db(dir / "History.db", roots.temp)) {
    // The connection is declared inside the copy's scope, so it closes before the copy object goes
    // away.
    if (auto db = ReadOnlyDb::open(copy->db)) {
      (void)db->each_row(kSafariHistoryQuery, {"history_items", "history_visits"},
                         [&](const DbRow& row) {
                           if (auto visit = safari_history_row(row))
                             result.history.push_back(std::move(*visit));
                         });
    }
  }
  return result;
}

}  // namespace qm::browser
