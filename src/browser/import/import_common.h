#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

#include "util/utf8.h"

namespace qm::browser {

// Bookmark walks go no deeper than this many folder levels: a folder below is left out with
// everything in it, so that a hostile file cannot exhaust the stack.
inline constexpr int kMaxImportFolderDepth = 256;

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
