#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Filters for texts that come from pages or from outside. A character is a Unicode scalar value;
// ill-formed UTF-8 reads as U+FFFD. Control characters are U+0000-U+001F and U+007F-U+009F.
namespace qm::util {

bool is_control_char(char32_t c);

// Keeps characters that are neither control characters nor "/" nor "\", up to `limit` kept ones.
std::string sanitize_file_name(std::string_view text, std::size_t limit);

// Keeps characters that are not control characters, up to `limit` kept ones.
std::string strip_control_chars(std::string_view text, std::size_t limit);

// Keeps characters that are not control characters, and the line feed.
std::string strip_control_keep_newline(std::string_view text);

// strip_control_keep_newline, then a text longer than n characters keeps its first n - 1 and
// ends in "…", so that it has exactly n.
std::string cut_with_ellipsis(std::string_view text, std::size_t n);

// ASCII letters lower-cased, every other byte kept: for names compared without regard to ASCII
// case (schemes, hosts, header names, file extensions), where other letters must stay as they are.
std::string ascii_lower(std::string_view text);
// Without the ASCII white space (space, tab, CR, LF, FF, VT) at either end.
std::string_view trim_ascii_space(std::string_view text);
bool ascii_iequals(std::string_view a, std::string_view b);

// A path as display text; bytes that are not UTF-8 become U+FFFD.
std::string path_display(const std::filesystem::path& path);
std::vector<std::string> path_strings(const std::vector<std::filesystem::path>& paths);

}  // namespace qm::util
