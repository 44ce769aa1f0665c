#include "shields/filters/serialized_url.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace qm::shields::filters {
namespace {

// What each byte is to the scan: kept as it is in a plain domain, kept as it is in a path,
// query and fragment, or one the tail scan looks at more closely. Printable ASCII, less what
// any of the parser's encode sets holds and the backslash that special URLs read as "/", is
// kept; a few more are left out than need be, which only costs a parse.
constexpr std::uint8_t kHostByte = 1;
constexpr std::uint8_t kTailByte = 2;
constexpr std::uint8_t kMarkByte = 4;  // "?", "#", "." and "%": query, fragment, dot segments

constexpr std::array<std::uint8_t, 256> kBytes = [] {
  std::array<std::uint8_t, 256> t{};
  for (int c = 'a'; c <= 'z'; ++c) t[c] = kHostByte;
  for (int c = '0'; c <= '9'; ++c) t[c] = kHostByte;
  t['-'] = t['.'] = kHostByte;
  for (int c = 0x21; c < 0x7f; ++c) t[c] |= kTailByte;
  for (char c : std::string_view("\"<>`{}\\'^|")) t[static_cast<unsigned char>(c)] &= ~kTailByte;
  for (char c : std::string_view("?#.%")) t[static_cast<unsigned char>(c)] = kMarkByte;
  t['.'] |= kHostByte;
  return t;
}();

#if defined(__SSE2__)
// Bits of `url[at, at + 16)` (fewer at the end) that pass `test`, a function of 16 bytes.
template <typename Test>
std::uint32_t bits16(std::string_view url, std::size_t at, Test test) {
  alignas(16) char bytes[16];
  const char* from = url.data() + at;
  const std::size_t count = std::min<std::size_t>(16, url.size() - at);
  // The last bytes of a URL of 16 or more are read with those before them, and shifted down.
  std::size_t shift = 0;
  if (count < 16 && url.size() >= 16) {
    shift = 16 - count;
    from -= shift;
  } else if (count < 16) {
    std::memset(bytes, ' ', sizeof bytes);  // a stop and no host byte
    std::memcpy(bytes, from, count);
    from = bytes;
  }
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
  return (static_cast<std::uint32_t>(_mm_movemask_epi8(test(v))) >> shift) & ((1u << count) - 1);
}

// Bytes the tail scan must look at: below "!" (and from 0x80 on, negative here), the marks and
// the bytes left out of the table above, DEL; "{" to DEL but "~" in one range.
std::uint32_t tail_stops(std::string_view url, std::size_t at) {
  return bits16(url, at, [](__m128i v) {
    const auto is = [&](char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
    // From `low` to DEL: the signed bytes above the one before it.
    const auto from = [&](char low) {
      return _mm_cmpgt_epi8(v, _mm_set1_epi8(static_cast<char>(low - 1)));
    };
    const __m128i a = _mm_or_si128(_mm_or_si128(is('"'), is('#')), _mm_or_si128(is('%'), is('\'')));
    const __m128i b = _mm_or_si128(_mm_or_si128(is('.'), is('<')), _mm_or_si128(is('>'), is('?')));
    const __m128i c = _mm_or_si128(_mm_or_si128(is('\\'), is('^')),
                                   _mm_or_si128(is('`'), _mm_andnot_si128(is('~'), from('{'))));
    return _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, _mm_cmplt_epi8(v, _mm_set1_epi8('!'))));
  });
}

// Bytes that end a plain domain: other than a-z, 0-9, "-" and ".".
std::uint32_t host_ends(std::string_view url, std::size_t at) {
  return bits16(url, at, [](__m128i v) {
    const __m128i letter = _mm_cmplt_epi8(
        _mm_add_epi8(v, _mm_set1_epi8(static_cast<char>(0x80 - 'a'))), _mm_set1_epi8(-128 + 26));
    const __m128i digit = _mm_cmplt_epi8(
        _mm_add_epi8(v, _mm_set1_epi8(static_cast<char>(0x80 - '0'))), _mm_set1_epi8(-128 + 10));
    const __m128i kept = _mm_or_si128(
        _mm_or_si128(letter, digit),
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('-')), _mm_cmpeq_epi8(v, _mm_set1_epi8('.'))));
    return _mm_xor_si128(kept, _mm_set1_epi8(-1));
  });
}

#else
// The same, a byte at a time.
std::uint32_t tail_stops(std::string_view url, std::size_t at) {
  std::uint32_t bits = 0;
  for (std::size_t k = 0; k < 16 && at + k < url.size(); ++k) {
    if (!(kBytes[static_cast<unsigned char>(url[at + k])] & kTailByte)) bits |= 1u << k;
  }
  return bits;
}
std::uint32_t host_ends(std::string_view url, std::size_t at) {
  std::uint32_t bits = 0;
  for (std::size_t k = 0; k < 16 && at + k < url.size(); ++k) {
    if (!(kBytes[static_cast<unsigned char>(url[at + k])] & kHostByte)) bits |= 1u << k;
  }
  return bits;
}
#endif

// Where the host that starts at `i` ends; `url.size()` when nothing ends it.
std::size_t host_end_from(std::string_view url, std::size_t i) {
  for (; i < url.size(); i += 16) {
    if (const std::uint32_t found = host_ends(url, i)) {
      return i + static_cast<std::size_t>(std::countr_zero(found));
    }
  }
  return url.size();
}

// The length of the scheme and "://" the URL starts with, of those a request has; 0 for other.
std::size_t network_scheme_size(std::string_view url) {
  std::size_t i = 0;
  if (url.starts_with("http")) {
    i = 4;
  } else if (url.starts_with("ws")) {
    i = 2;
  } else {
    return 0;
  }
  if (i < url.size() && url[i] == 's') ++i;
  return url.substr(i).starts_with("://") ? i + 3 : 0;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Labels that the host parser reads as more than lower-case ASCII: an IPv4 address ends in a
// number ("1", "0x1f"), and an A-label ("xn--") goes through IDNA. Label by label.
bool plain_labels(std::string_view host) {
  std::size_t label = 0;
  for (std::size_t i = 0; i <= host.size(); ++i) {
    if (i < host.size() && host[i] != '.') continue;
    std::string_view l = host.substr(label, i - label);
    if (l.empty() || l.starts_with("xn--")) return false;
    if (i == host.size()) {
      if (l.starts_with("0x")) return false;
      bool number = true;
      for (char c : l) number = number && is_digit(c);
      if (number) return false;
    }
    label = i + 1;
  }
  return true;
}

// The high bit of each zero byte of `x`.
constexpr std::uint64_t zero_bytes(std::uint64_t x) {
  constexpr std::uint64_t kLow = 0x7f7f7f7f7f7f7f7full;
  return ~(((x & kLow) + kLow) | x | kLow);
}

// The same for a host of letters, digits, "-" and ".", read eight bytes a step: the labels
// are cut only when one may be an A-label (it holds "--"); else an empty label shows as a dot at
// either end or two together, and only the last label is looked at.
bool plain_domain(std::string_view host) {
  if constexpr (std::endian::native != std::endian::little) return plain_labels(host);
  if (host.empty() || host.front() == '.' || host.back() == '.') return false;
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  // The high bit of a word's first byte when the byte before it, ending the word before, is one.
  std::uint64_t dot_before = 0;
  std::uint64_t dash_before = 0;
  std::size_t last_dot = std::string_view::npos;
  bool double_dash = false;
  for (std::size_t i = 0; i < host.size(); i += 8) {
    std::uint64_t word = kOnes * 'a';
    std::memcpy(&word, host.data() + i, std::min<std::size_t>(8, host.size() - i));
    const std::uint64_t dots = zero_bytes(word ^ (kOnes * '.'));
    const std::uint64_t dashes = zero_bytes(word ^ (kOnes * '-'));
    if ((((dots << 8) | dot_before) & dots) != 0) return false;
    double_dash = double_dash || (((dashes << 8) | dash_before) & dashes) != 0;
    if (dots != 0) last_dot = i + static_cast<std::size_t>(63 - std::countl_zero(dots)) / 8;
    dot_before = (dots >> 56) & 0x80;
    dash_before = (dashes >> 56) & 0x80;
  }
  if (double_dash) return plain_labels(host);
  const std::string_view last =
      last_dot == std::string_view::npos ? host : host.substr(last_dot + 1);
  if (last.starts_with("0x")) return false;
  for (char c : last) {
    if (!is_digit(c)) return true;
  }
  return false;
}

// Whether the path holds, at `i`, a segment the parser resolves ("." or "..", also percent-
// encoded): `path[i]` is "." or "%" and `path[0]` is "/".
bool dot_segment_at(std::string_view path, std::size_t i) {
  if (path[i] == '%') {
    return i + 2 < path.size() && path[i + 1] == '2' && (path[i + 2] == 'e' || path[i + 2] == 'E');
  }
  if (path[i - 1] != '/') return false;
  std::size_t end = i + 1;
  if (end < path.size() && path[end] == '.') ++end;
  return end == path.size() || path[end] == '/' || path[end] == '?' || path[end] == '#';
}

}  // namespace

std::optional<HostSpan> serialized_network_url(std::string_view url) {
  const std::size_t host_begin = network_scheme_size(url);
  if (host_begin == 0) return std::nullopt;
  const std::size_t host_end = host_end_from(url, host_begin);
  if (host_end == url.size() || url[host_end] != '/') return std::nullopt;
  if (!plain_domain(url.substr(host_begin, host_end - host_begin))) return std::nullopt;
  // Path, then query and fragment; only the path has segments to resolve.
  bool in_path = true;
  bool fragment = false;
  // Sixteen bytes a step (URLs are long, and most of their bytes are plain): only the bytes that
  // are not plainly kept are looked at, in order.
  for (std::size_t block = host_end; block < url.size(); block += 16) {
    for (std::uint32_t stops = tail_stops(url, block); stops != 0; stops &= stops - 1) {
      const std::size_t i = block + static_cast<std::size_t>(std::countr_zero(stops));
      const std::uint8_t what = kBytes[static_cast<unsigned char>(url[i])];
      if (!(what & kMarkByte)) return std::nullopt;
      const char c = url[i];
      if (c == '?') {
        in_path = false;
      } else if (c == '#') {
        if (fragment) return std::nullopt;
        fragment = true;
        in_path = false;
      } else if (in_path && dot_segment_at(url.substr(host_end), i - host_end)) {
        return std::nullopt;
      }
    }
  }
  return HostSpan{host_begin, host_end};
}

}  // namespace qm::shields::filters
