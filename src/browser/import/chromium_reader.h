#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "browser/import/import_roots.h"
#include "browser/import/import_tools.h"
#include "browser/import/readonly_db.h"

namespace qm::browser {

inline constexpr char kChromeHistoryQuery[] =
    "SELECT url, title, visit_count, last_visit_time FROM urls WHERE hidden = 0 ORDER BY "
    "last_visit_time DESC LIMIT 20000";

// Where "chrome", "edge" or "brave" keeps its profiles: in the XDG configuration folder, then,
// for the packaged installs, under ~/snap (Brave) and in its Flatpak's own configuration folder.
std::vector<std::filesystem::path> chromium_user_data_dirs(const std::string& id,
                                                           const ImportRoots& roots);

// The default profile folder of the source: of those folders' "Default" profiles that hold a
// "History" (else a "Bookmarks"), the one written last (on equal times the first); without one,
// the configuration folder's (computed, not checked). None for another id or without a
// configuration folder.
std::optional<std::filesystem::path> chromium_profile_dir(const std::string& id,
                                                          const ImportRoots& roots);

// One history row: microseconds since 1601 become Unix milliseconds (rounded toward zero
// first), the count keeps its low 32 bits, a title that is not text becomes empty. None when
// the URL, the count or the time cannot be read, and for URLs that are not http(s).
std::optional<Visit> chrome_history_row(const DbRow& row);

// Bookmarks, history and the newest session's tabs of a Chromium-family profile. Fails with
// "not found" without a profile folder, and with the history's copy, open or query error.
util::Result<ImportResult> import_chromium(const std::string& id, const ImportRoots& roots);

}  // namespace qm::browser
