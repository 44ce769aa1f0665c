/*
 * Decodes and encodes UTF-8 one scalar value at a time, with no state kept between calls.
 * utf8_valid passes what utf8_next decodes to utf8_append, while utf8_prefix uses only the
 * position that utf8_next moves. Each call moves on by at least one byte, so both loops end on any
 * input.
 */
#include "util/utf8.h"

namespace qm::util {

// pos must be below text.size(), because the first byte is read unchecked; both loops below test
// this first.
char32_t utf8_next(std::string_view text, std::size_t& pos) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char b0 = byte(pos);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  std::size_t len;
  char32_t c;
  // Bounds of the second byte exclude overlong forms, surrogates and values above U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    c = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    c = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    c = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    ++pos;
    return kReplacementChar;
  }
  std::size_t i = pos + 1;
  for (std::size_t k = 1; k < len; ++k, ++i) {
    if (i >= text.size()) {
      pos = i;
      return kReplacementChar;
    }
    const unsigned char b = byte(i);
    if (b < lo || b > hi) {
      // The offending byte is left unread, as it may start a character: E2 82 41 gives U+FFFD, and
      // the next call reads 41 as "A".
      pos = i;
      return kReplacementChar;
    }
    // Only the second byte has a narrowed range.
    lo = 0x80;
    hi = 0xBF;
    // E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    c = (c << 6) | (b & 0x3F);
  }
  pos = i;
  return c;
}

void utf8_append(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string utf8_valid(std::string_view text) {
  std::string out;
  // Only a first guess: one bad byte grows into the three bytes of U+FFFD.
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) utf8_append(out, utf8_next(text, pos));
  return out;
}

std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes, std::size_t max_chars) {
  std::size_t end = 0;
  for (std::size_t chars = 0; end < text.size() && chars < max_chars; ++chars) {
    std::size_t next = end;
    utf8_next(text, next);
    if (next > max_bytes) break;
    end = next;
  }
  return text.substr(0, end);
}

}  // namespace qm::util
