#pragma once

// Percent-encode sets and percent-decoding of the URL parser; shared by url.cpp, url_host.cpp and
// form_urlencoded.cpp only.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qm::util::url_detail {

// Each set contains the one before it, except SpecialQuery, which adds "'" to Query, and Path,
// which builds on Query too.
enum class EncodeSet : unsigned char {
  c0_control,
  fragment,
  query,
  special_query,
  path,
  userinfo,
  component,
  form_urlencoded,
};

// One bit per set, in the order of EncodeSet.
extern const std::array<std::uint8_t, 256> kEncodeSets;

inline bool in_encode_set(unsigned char c, EncodeSet set) {
  return (kEncodeSets[c] >> static_cast<unsigned>(set)) & 1u;
}

// Appends the bytes, each byte of the set written as "%XX" (upper-case hex).
void percent_encode_append(std::string& out, std::string_view bytes, EncodeSet set);

// "%XX" sequences with two hex digits become the byte; everything else is kept as it is.
std::string percent_decode(std::string_view text);

// Invalid UTF-8 sequences become U+FFFD, as when bytes become a browser string.
std::string to_valid_utf8(std::string_view s);
bool is_valid_utf8(std::string_view s);

inline bool is_ascii_alpha(unsigned char c) {
  return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}
inline bool is_ascii_digit(unsigned char c) {
  return c >= '0' && c <= '9';
}
inline bool is_ascii_hex(unsigned char c) {
  return is_ascii_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}
inline bool is_ascii_alnum(unsigned char c) {
  return is_ascii_alpha(c) || is_ascii_digit(c);
}
inline char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}
int hex_value(unsigned char c);

}  // namespace qm::util::url_detail
