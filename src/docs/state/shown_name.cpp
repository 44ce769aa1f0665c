/*
 * Decodes a name one code point at a time and copies it, except for control characters, line
 * separators and direction marks, which become escapes.
 */
#include "docs/state/shown_name.h"

#include <cstdio>

#include "util/utf8.h"

namespace qm::docs {
namespace {

bool turns_direction(char32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

bool unseen(char32_t c) {
  return c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || c == 0x2028 || c == 0x2029 ||
         turns_direction(c);
}

}  // namespace

std::string shown_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t pos = 0; pos < name.size();) {
    const char32_t c = util::utf8_next(name, pos);
    if (!unseen(c)) {
      util::utf8_append(out, c);
      continue;
    }
    // The largest unseen code point is U+2069, so four hex digits suffice and the longest escape,
    // six characters plus the terminator, fits.
    char code[8];
    std::snprintf(code, sizeof code, c < 0x80 ? "\\x%02X" : "\\u%04X", static_cast<unsigned>(c));
    out += code;
  }
  return out;
}

}  // namespace qm::docs
