#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "browser/model/bookmark.h"
#include "browser/model/browser_window.h"
#include "browser/model/download.h"
#include "browser/model/settings.h"
#include "browser/model/site.h"
#include "browser/model/visit.h"

namespace qm::browser {

// The one JSON form of each record, members in their declared order.
nlohmann::ordered_json settings_json(const Settings& settings);
nlohmann::ordered_json site_json(const Site& site);  // `fingerprinting` null when not set
nlohmann::ordered_json bookmark_json(const Bookmark& node);
nlohmann::ordered_json visit_json(const Visit& visit);
nlohmann::ordered_json download_json(const Download& download);  // `is_private` is not part of it
nlohmann::ordered_json tab_json(const Tab& tab);  // `prompt` null when none; no upgrade attempts

// The state files as text: pretty JSON (two spaces a level, no line break at the end) and the
// history's compact JSON. Characters outside ASCII are written as UTF-8; ill-formed UTF-8 in a
// text is written as U+FFFD, so that every file written reads back.
std::string settings_file_text(const Settings& settings);
std::string sites_file_text(const std::map<std::string, Site>& sites);
std::string bookmarks_file_text(const std::vector<Bookmark>& roots);
std::string downloads_file_text(const std::vector<Download>& downloads);  // without private ones
std::string visits_text(const std::vector<Visit>& visits);

// The state files read back (util::parse_strict_json). Members a record does not know are skipped;
// none when a required member is missing, a member has the wrong JSON type (an integer member
// takes integers only: 1.0 is of the wrong type), an unsigned member is negative or too large, a
// member is given twice, or a bookmark lies deeper than kMaxBookmarkDepth. Values are not
// checked further: a `search` text outside the engines is kept as it is.
std::optional<Settings> read_settings(std::string_view text);
std::optional<std::map<std::string, Site>> read_sites(std::string_view text);
std::optional<std::vector<Bookmark>> read_bookmarks(std::string_view text);
std::optional<std::vector<Download>> read_downloads(std::string_view text);
std::optional<std::vector<Visit>> read_visits(std::string_view text);

}  // namespace qm::browser
