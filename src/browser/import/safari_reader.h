#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "browser/import/import_roots.h"
#include "browser/import/import_tools.h"
#include "browser/import/readonly_db.h"

namespace qm::browser {

inline constexpr char kSafariHistoryQuery[] =
    "SELECT i.url, IFNULL(v.title,''), i.visit_count, MAX(v.visit_time) FROM history_items i "
    "JOIN history_visits v ON v.history_item = i.id GROUP BY i.id ORDER BY 4 DESC LIMIT 20000";

// Shown after a Safari import whose bookmarks could not be read.
inline constexpr char kSafariAccessNote[] =
    "Quillmark could not read Safari's bookmarks, which Safari keeps private. In Safari, "
    "choose File > Export > Bookmarks, bring that file to this computer and import it here "
    "as a bookmark file.";

// The bookmarks of a "Bookmarks.plist" (binary or XML): leaves with an http(s) "URLString",
// titled by "URIDictionary"/"title" or else by the URL, inside folder paths built from the
// lists' "Title" ("BookmarksBar" and "BookmarksMenu" get their display names; the reading list
// is left out), added to the result with their folders. False, adding nothing, when the bytes
// are no property list or nest deeper or build more values than the import caps allow (checked
// on the bytes, before the property-list library builds anything).
bool read_safari_bookmarks(std::string_view bytes, ImportResult& result);

// One history row: seconds since 2001 become Unix milliseconds, saturating at the 64-bit range
// (a time that is not a number counts as 0); the count keeps its low 32 bits.
std::optional<Visit> safari_history_row(const DbRow& row);

// Bookmarks and history from ~/Library/Safari; "not found" when that folder does not exist
// (on this system only a copy someone placed there). Unreadable bookmarks give the access note,
// an unreadable history none.
util::Result<ImportResult> import_safari(const ImportRoots& roots);

}  // namespace qm::browser
