/*
 * Filters and compares text either by decoded character or by plain byte. The control character
 * filters share one loop that decodes, tests and encodes again, so their output is well-formed
 * UTF-8 even when the input is not. The ASCII functions work on bytes, which is sound because no
 * byte of a multi-byte UTF-8 character falls in the ASCII range.
 */
#include "util/text.h"

#include "util/utf8.h"

namespace qm::util {

namespace {

constexpr std::size_t kNoLimit = static_cast<std::size_t>(-1);

template <typename Keep>
std::string filter(std::string_view text, std::size_t limit, Keep keep) {
  std::string out;
  // Only a first guess: one ill-formed byte can become the three bytes of U+FFFD, and the string
  // then grows.
  out.reserve(text.size());
  std::size_t kept = 0;
  // The limit counts kept characters, not bytes or dropped ones; decoding stops once it is
  // reached.
  for (std::size_t pos = 0; pos < text.size() && kept < limit;) {
    const char32_t c = utf8_next(text, pos);
    if (!keep(c)) continue;
    utf8_append(out, c);
    ++kept;
  }
  return out;
}

char lower_char(char c) {
  // Written out rather than left to tolower, whose result depends on the locale.
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower_char(c);
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  // Lower-casing ASCII never changes the length, so texts of different sizes cannot match.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower_char(a[i]) != lower_char(b[i])) return false;
  }
  return true;
}

bool is_control_char(char32_t c) {
  return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

std::string sanitize_file_name(std::string_view text, std::size_t limit) {
  return filter(text, limit,
                [](char32_t c) { return !is_control_char(c) && c != U'/' && c != U'\\'; });
}

std::string strip_control_chars(std::string_view text, std::size_t limit) {
  return filter(text, limit, [](char32_t c) { return !is_control_char(c); });
}

std::string strip_control_keep_newline(std::string_view text) {
  return filter(text, kNoLimit, [](char32_t c) { return c == U'\n' || !is_control_char(c); });
}

std::string cut_with_ellipsis(std::string_view text, std::size_t n) {
  std::string clean = strip_control_keep_newline(text);
  std::size_t count = 0;
  std::size_t cut = clean.size();  // byte offset where the (n-1)th character ends
  for (std::size_t pos = 0; pos < clean.size();) {
    // With n = 3 and "abcd", cut becomes 2 before "c"; the fourth character makes count 4, and the
    // result is "ab" and the ellipsis. A text of exactly n characters never passes the test below
    // and is returned whole.
    if (count + 1 == n) cut = pos;
    utf8_next(clean, pos);
    if (++count > n) {
      // With n = 0 there is no room even for the ellipsis, and cut was never moved from the end.
      if (n == 0) return {};
      clean.resize(cut);
      clean += "\u2026";
      return clean;
    }
  }
  return clean;
}

std::string path_display(const std::filesystem::path& path) {
  return utf8_valid(path.native());
}

std::vector<std::string> path_strings(const std::vector<std::filesystem::path>& paths) {
  std::vector<std::string> out;
  out.reserve(paths.size());
  for (const auto& p : paths) out.push_back(path_display(p));
  return out;
}

std::string_view trim_ascii_space(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\f\v";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  // A character that is not a space exists at this point, so the backward search finds one as
  // well.
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

}  // namespace qm::util
