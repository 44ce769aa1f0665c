#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "util/utf8.h"

namespace qm::browser {

// Bookmark walks go no deeper than this many folder levels: a folder below is left out with
// everything in it, so that a hostile file cannot exhaust the stack.
inline constexpr int kMaxImportFolderDepth = 256;

// What one import keeps and reads at most, so that a hostile file costs bounded memory and time.
// A folder whose path (its names and the "/" between them) would be longer than the path cap is
// left out like one too deep; longer titles and folder names are cut.
inline constexpr std::size_t kMaxImportEntries = 100'000;  // bookmarks, and tabs, per file
inline constexpr std::size_t kMaxImportTitleBytes = 4096;
inline constexpr std::size_t kMaxImportPathBytes = 16 * 1024;
inline constexpr std::size_t kMaxImportFileBytes = 64u * 1024 * 1024;  // files read whole
inline constexpr std::uint64_t kMaxImportDbBytes = 1024ull * 1024 * 1024;
// JSON and property lists nest two levels per folder; past this a file is refused, whatever it
// holds, before anything is built from it.
inline constexpr std::size_t kMaxImportNesting = 4 * kMaxImportFolderDepth;
// Values of a property list counted as its reader builds them (a shared value once per use).
inline constexpr std::size_t kMaxImportPlistNodes = 2'000'000;

// A title or folder name within the cap, cut between characters.
inline std::string import_title(std::string_view text) {
  return std::string(util::utf8_prefix(text, kMaxImportTitleBytes));
}

// A URL the readers keep: at least 4 bytes, beginning with "http" (so http and https, in that
// letter case).
inline bool is_http_like(std::string_view url) {
  return url.size() >= 4 && url.starts_with("http");
}

// Well-formed UTF-8 throughout (an encoded U+FFFD is well-formed; a bad sequence is not).
inline bool is_utf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t at = pos;
    if (util::utf8_next(text, pos) == util::kReplacementChar &&
        text.substr(at, pos - at) != "\xEF\xBF\xBD")
      return false;
  }
  return true;
}

// The file system answers a metadata query for the path (a file, a folder, anything).
inline bool path_exists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::status(path, ec).type() != std::filesystem::file_type::not_found && !ec;
}

}  // namespace qm::browser
