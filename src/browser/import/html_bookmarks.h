#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "browser/import/import_tools.h"

namespace qm::browser {

// "&amp;", "&lt;", "&gt;", "&quot;" and "&#39;" replaced, in that order, each over the whole
// text; no other entity.
std::string decode_html_entities(std::string_view text);

// The bookmarks of a bookmark HTML file's text, scanned once from start to end: "<h3" opens a
// folder, "</dl" closes one, "<a " is a link whose HREF="…" or href="…" is http(s); markers in
// any letter case. A link with no "</a" after it is dropped and the scan ends there. Linear in
// the text; within the import caps (entries, title bytes, folder depth and path bytes: links in
// a folder left out are dropped).
ImportResult scan_bookmarks_html(std::string_view text);

// The file read whole (a regular file within kMaxImportFileBytes): fails with the system's text
// when it cannot be read, or when it is not UTF-8.
util::Result<ImportResult> import_bookmarks_html(const std::filesystem::path& file);

}  // namespace qm::browser
