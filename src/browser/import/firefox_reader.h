#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "browser/import/import_roots.h"
#include "browser/import/import_tools.h"
#include "browser/import/readonly_db.h"

namespace qm::browser {

inline constexpr char kFirefoxBookmarkQuery[] =
    "SELECT IFNULL(f.title,''), IFNULL(b.title, p.title), p.url FROM moz_bookmarks b JOIN "
    "moz_places p ON p.id = b.fk LEFT JOIN moz_bookmarks f ON f.id = b.parent WHERE b.type = 1 "
    "AND p.url LIKE 'http%' LIMIT 20000";
inline constexpr char kFirefoxHistoryQuery[] =
    "SELECT url, IFNULL(title,''), visit_count, IFNULL(last_visit_date,0) FROM moz_places WHERE "
    "visit_count > 0 AND url LIKE 'http%' ORDER BY last_visit_date DESC LIMIT 20000";

// The folders that hold Firefox's profiles and its profiles.ini: ~/.mozilla/firefox, then those
// of the Snap and of the Flatpak. None without home.
std::vector<std::filesystem::path> firefox_profile_roots(const ImportRoots& roots);

// Of the candidates (for each of those folders in turn, its entries, then the absolute "Path="
// folders of its profiles.ini), the one whose "places.sqlite" was written last; on equal times
// the first met. None without home or without any such file.
std::optional<std::filesystem::path> firefox_profile_dir(const ImportRoots& roots);

// One bookmark row: the title of its parent folder only ("" for none), its title (the URL when
// empty) and its URL.
struct FirefoxBookmark {
  std::string folder;
  std::string title;
  std::string url;
};
std::optional<FirefoxBookmark> firefox_bookmark_row(const DbRow& row);
// One history row; microseconds become milliseconds, rounded toward zero.
std::optional<Visit> firefox_history_row(const DbRow& row);

// Bookmarks and history of the newest profile's "places.sqlite" and the tabs of its session
// backup. Fails with "Firefox profile not found", or the copy's, open or query error.
util::Result<ImportResult> import_firefox(const ImportRoots& roots);

}  // namespace qm::browser
