/*
 * Encodes and decodes percent escapes and checks or repairs UTF-8. A constant table gives each
 * byte value a mask of the encode sets it belongs to, and the encoder tests one bit of it per
 * byte. Encoding works on raw bytes without looking at UTF-8, so malformed sequences have to be
 * replaced with U+FFFD beforehand if they are not to be escaped as they stand.
 */
#include "util/url_percent.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "util/utf8.h"

namespace qm::util::url_detail {

namespace {

constexpr char kUpperHex[] = "0123456789ABCDEF";

constexpr std::uint8_t bit(EncodeSet set) {
  return std::uint8_t(1u << static_cast<unsigned>(set));
}

constexpr std::array<std::uint8_t, 256> make_table() {
  std::array<std::uint8_t, 256> t{};
  auto add = [&t](std::string_view chars, std::uint8_t bits) {
    for (char ch : chars) t[static_cast<unsigned char>(ch)] |= bits;
  };
  const std::uint8_t all = 0xff;
  // Bits 1 to 7 (0xfe): as the sets nest, a byte that enters at the fragment set is in the later
  // ones too.
  const std::uint8_t from_fragment = all & ~bit(EncodeSet::c0_control);
  const std::uint8_t from_query = from_fragment & ~bit(EncodeSet::fragment);
  const std::uint8_t from_userinfo =
      bit(EncodeSet::userinfo) | bit(EncodeSet::component) | bit(EncodeSet::form_urlencoded);
  const std::uint8_t from_component = bit(EncodeSet::component) | bit(EncodeSet::form_urlencoded);
  for (int c = 0; c < 0x20; ++c) t[c] = all;
  for (int c = 0x7f; c < 0x100; ++c) t[c] = all;
  // Fragment: space " < > `; the query sets take ` only from the path set on.
  add(" \"<>", from_fragment);
  t['`'] |= bit(EncodeSet::fragment) | bit(EncodeSet::path) | from_userinfo;
  add("#", from_query);
  t['\''] |= bit(EncodeSet::special_query) | bit(EncodeSet::form_urlencoded);
  add("?^{}", bit(EncodeSet::path) | from_userinfo);
  add("/:;=@[\\]|", from_userinfo);
  add("$%&+,", from_component);
  add("!()~", bit(EncodeSet::form_urlencoded));
  return t;
}

}  // namespace

// Constant-initialized, so tables filled during dynamic initialization in other sources can
// already read it.
extern const std::array<std::uint8_t, 256> kEncodeSets = make_table();

// "%" is only in the component and form sets, so with the others existing escapes pass through:
// "%2e" stays, while component gives "%252e".
void percent_encode_append(std::string& out, std::string_view bytes, EncodeSet set) {
  const std::uint8_t mask = bit(set);
  // Room for the bytes as they are up front: a long query grows once rather than by doublings.
  if (out.capacity() < out.size() + bytes.size()) out.reserve(out.size() + bytes.size());
  // Runs of bytes outside the set go out in one piece; they are found eight bytes a step.
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto& t = kEncodeSets;
  std::size_t run = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    while (i + 8 <= bytes.size() && !((t[b[i]] | t[b[i + 1]] | t[b[i + 2]] | t[b[i + 3]] |
                                       t[b[i + 4]] | t[b[i + 5]] | t[b[i + 6]] | t[b[i + 7]]) &
                                      mask)) {
      i += 8;
    }
    // The eight-byte steps may have landed exactly on the end, where b[i] would read past the
    // input.
    if (i == bytes.size()) break;
    auto c = b[i];
    if (kEncodeSets[c] & mask) {
      // With the path set, "a b" flushes "a", writes "%20" and restarts the run at "b", which the
      // final append writes.
      out.append(bytes.data() + run, i - run);
      const char encoded[3] = {'%', kUpperHex[c >> 4], kUpperHex[c & 0x0f]};
      out.append(encoded, 3);
      run = i + 1;
    }
  }
  out.append(bytes.data() + run, bytes.size() - run);
}

// The caller must have checked is_ascii_hex. Setting 0x20 lowers a letter: "F" becomes "f", giving
// 15.
int hex_value(unsigned char c) {
  if (is_ascii_digit(c)) return c - '0';
  return (c | 0x20) - 'a' + 10;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    // An escape cut off by the end stays literal. Decoded bytes are not read again, so "%2541"
    // gives "%41".
    if (c == '%' && i + 2 < text.size() && is_ascii_hex(text[i + 1]) && is_ascii_hex(text[i + 2])) {
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

std::string to_valid_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    std::uint32_t cp = 0, min = 0;
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    // 0xc0 and 0xc1 could only start overlong forms. They, stray continuation bytes and 0xf5
    // upward leave n at 0 and are replaced one by one.
    if (c >= 0xc2 && c <= 0xdf) {
      n = 1, cp = c & 0x1f, min = 0x80;
    } else if (c >= 0xe0 && c <= 0xef) {
      n = 2, cp = c & 0x0f, min = 0x800;
    } else if (c >= 0xf0 && c <= 0xf4) {
      n = 3, cp = c & 0x07, min = 0x10000;
    }
    std::size_t k = 1;
    if (n) {
      for (; k <= n && i + k < s.size(); ++k) {
        auto cc = static_cast<unsigned char>(s[i + k]);
        if ((cc & 0xc0) != 0x80) break;
        cp = (cp << 6) | (cc & 0x3f);
        // Reject overlong, surrogate and out-of-range forms as soon as the second byte shows them.
        if (k == 1) {
          // The lowest and highest code points still reachable: E0 80 tops out at 0x3f, below
          // 0x800, and ED A0 starts at 0xd800. Breaking here leaves k at 1, so the second byte is
          // examined again by itself.
          std::uint32_t partial = cp << (6 * (n - 1));
          std::uint32_t top = partial | ((1u << (6 * (n - 1))) - 1);
          if (top < min || (partial >= 0xd800 && partial <= 0xdfff) || partial > 0x10ffff) break;
        }
      }
    }
    // Only a complete sequence gets k to n + 1; a truncated E2 82 stops at 2 and becomes one
    // U+FFFD.
    if (n && k == n + 1) {
      out.append(s.substr(i, n + 1));
      i += n + 1;
    } else {
      out += "\xef\xbf\xbd";
      i += k;  // the lead byte and the continuation bytes that fitted
    }
  }
  return out;
}

bool is_valid_utf8(std::string_view s) {
  constexpr std::string_view kEncodedReplacement = "\xef\xbf\xbd";
  for (std::size_t i = 0; i < s.size();) {
    // ASCII, eight bytes a step.
    std::uint64_t word;
    if (i + 8 <= s.size() && (std::memcpy(&word, s.data() + i, 8), !(word & 0x8080808080808080))) {
      i += 8;
      continue;
    }
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t start = i;
    // A replacement character may also be genuinely encoded in the input, so the bytes at the
    // saved start tell it from a decoding error.
    if (utf8_next(s, i) == kReplacementChar && s.substr(start, 3) != kEncodedReplacement) {
      return false;
    }
  }
  return true;
}

}  // namespace qm::util::url_detail
