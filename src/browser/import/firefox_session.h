#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qm::browser {

// A declared size above this gives no tabs: a 4-byte field of a file must not make the reader
// take up to 4 GiB.
inline constexpr std::size_t kMaxFirefoxSessionSize = 64u * 1024 * 1024;

// The open tabs of a "recovery.jsonlz4" session backup ("mozLz40\0", the decoded size, one LZ4
// block of JSON): for each tab of each window, the entry its 1-based "index" names (else the
// last; a missing or unusable index means the first), when that entry's "url" is http(s).
// Damage of any kind gives fewer or no tabs, never an error; so does JSON nested deeper than the
// import's JSON cap. Only the tabs are kept while the JSON is parsed; at most kMaxImportEntries.
std::vector<std::string> read_firefox_session_tabs(std::string_view bytes);

}  // namespace qm::browser
