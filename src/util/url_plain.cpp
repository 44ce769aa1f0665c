#include <array>
#include <cstdint>
#include <string_view>

#include "util/url.h"
#include "util/url_parser.h"
#include "util/url_percent.h"

namespace qm::util {

namespace {

using url_detail::EncodeSet;

// What each byte may be, left as it is, in each part of a plain URL. Only printable ASCII ever
// is: the parser would trim, drop or encode the rest.
constexpr std::uint8_t kHostByte = 1;     // an ASCII domain needs no IDNA, only lowering
constexpr std::uint8_t kSegmentByte = 2;  // in a path, less the "/" between segments
constexpr std::uint8_t kQueryByte = 4;
constexpr std::uint8_t kFragmentByte = 8;
constexpr std::uint8_t kSlash = 16;  // ends a segment
constexpr std::uint8_t kQuestionMark = 32;
constexpr std::uint8_t kNumberSign = 64;

// Built when the program starts, from the encode sets' table, which is a constant.
const std::array<std::uint8_t, 256> kPlainBytes = [] {
  std::array<std::uint8_t, 256> t{};
  for (int c = 'a'; c <= 'z'; ++c) t[c] = t[c - 'a' + 'A'] = kHostByte;
  for (int c = '0'; c <= '9'; ++c) t[c] = kHostByte;
  t['-'] = t['.'] = kHostByte;
  for (int c = 0x21; c < 0x7f; ++c) {
    const auto b = static_cast<unsigned char>(c);
    // "\\" reads as "/" in special URLs; "?" and "#" end the path.
    if (!url_detail::in_encode_set(b, EncodeSet::path) && c != '\\' && c != '/') {
      t[c] |= kSegmentByte;
    }
    if (!url_detail::in_encode_set(b, EncodeSet::special_query) && c != '#') t[c] |= kQueryByte;
    if (!url_detail::in_encode_set(b, EncodeSet::fragment)) t[c] |= kFragmentByte;
  }
  t['/'] |= kSlash;
  t['?'] |= kQuestionMark;
  t['#'] |= kNumberSign;
  return t;
}();

bool has(char c, std::uint8_t what) {
  return (kPlainBytes[static_cast<unsigned char>(c)] & what) != 0;
}

// The domain parser gives a host of these bytes back as it is, unless a label is an A-label
// (checked by IDNA) or the last one, less a final dot, may be a number (an IPv4 address).
bool plain_domain(std::string_view host) {
  std::string_view last = host;
  if (last.back() == '.') last.remove_suffix(1);
  last.remove_prefix(last.rfind('.') + 1);  // npos + 1 is 0
  if (!last.empty() && last.front() >= '0' && last.front() <= '9') return false;
  for (std::size_t at = 0;;) {
    const std::string_view label = host.substr(at, 4);
    if (label.size() == 4 && (label[0] | 0x20) == 'x' && (label[1] | 0x20) == 'n' &&
        label[2] == '-' && label[3] == '-') {
      return false;
    }
    const std::size_t dot = host.find('.', at);
    if (dot == std::string_view::npos) return true;
    at = dot + 1;
  }
}

// "." or "..", either dot maybe written "%2e": a segment that the parser resolves.
bool dot_segment(std::string_view segment) {
  std::size_t i = 0;
  const auto dot = [&] {
    if (i < segment.size() && segment[i] == '.') {
      ++i;
      return true;
    }
    const std::string_view three = segment.substr(i, 3);
    if (three == "%2e" || three == "%2E") {
      i += 3;
      return true;
    }
    return false;
  };
  if (!dot()) return false;
  return i == segment.size() || (dot() && i == segment.size());
}

// A byte that each part percent-encodes and that means nothing else there; tabs and newlines
// are dropped by the parser instead, and a backslash reads as a slash.
bool encoded_alone(char c) {
  return c != '\t' && c != '\n' && c != '\r' && c != '\\';
}

// Runs `p` over a part's bytes up to the first of `ends` or the end of `in`; false for a byte
// the one pass cannot take. Notes whether any byte is to be encoded and any is beyond ASCII.
inline bool scan_part(std::string_view in, std::size_t& at, std::uint8_t kept, std::uint8_t ends,
                      bool& encode, bool& beyond_ascii) {
  std::size_t p = at;
  for (; p < in.size(); ++p) {
    const char c = in[p];
    const std::uint8_t what = kPlainBytes[static_cast<unsigned char>(c)];
    if (what & kept) continue;
    if (what & ends) break;
    if (!encoded_alone(c)) return false;
    encode = true;
    beyond_ascii = beyond_ascii || static_cast<unsigned char>(c) >= 0x80;
  }
  at = p;
  return true;
}

// A part as the parser writes it: as it is, or percent-encoded where a byte asks for it.
void keep_part(std::string& out, std::string_view part, bool encode, EncodeSet set) {
  if (encode) {
    url_detail::percent_encode_append(out, part, set);
  } else {
    out.assign(part);
  }
}

}  // namespace

bool UrlParser::run_plain(std::string_view in, Url& url) {
  static constexpr std::array<std::pair<std::string_view, Url::SchemeKind>, 4> kSchemes{{
      {"https://", Url::SchemeKind::https},
      {"http://", Url::SchemeKind::http},
      {"wss://", Url::SchemeKind::wss},
      {"ws://", Url::SchemeKind::ws},
  }};
  std::size_t p = 0;
  Url::SchemeKind kind = Url::SchemeKind::not_special;
  for (const auto& [prefix, scheme] : kSchemes) {
    if (in.starts_with(prefix)) {
      p = prefix.size();
      kind = scheme;
      break;
    }
  }
  // The parser trims spaces and controls from the end.
  if (p == 0 || static_cast<unsigned char>(in.back()) <= 0x20) return false;
  const std::size_t n = in.size();

  const std::size_t host_begin = p;
  while (p < n && has(in[p], kHostByte)) ++p;
  const std::string_view host = in.substr(host_begin, p - host_begin);
  if (host.empty() || !plain_domain(host)) return false;

  // A port as the parser writes it: digits without a leading zero, below 65536, not the
  // scheme's default one.
  int port = -1;
  if (p < n && in[p] == ':') {
    const std::size_t digits = ++p;
    unsigned value = 0;
    while (p < n && p - digits < 6 && in[p] >= '0' && in[p] <= '9') {
      value = value * 10 + static_cast<unsigned>(in[p++] - '0');
    }
    const unsigned default_port =
        kind == Url::SchemeKind::https || kind == Url::SchemeKind::wss ? 443 : 80;
    if (p == digits || in[digits] == '0' || value > 65535 || value == default_port) return false;
    port = static_cast<int>(value);
  }
  if (p < n && in[p] != '/' && in[p] != '?' && in[p] != '#') return false;

  bool beyond_ascii = false;
  const std::size_t path_begin = p;
  bool encode_path = false;
  // Segment after segment, `p` at the "/" before each. A segment with a byte to encode is no
  // dot segment, raw or encoded.
  while (p < n && in[p] == '/') {
    const std::size_t segment = ++p;
    if (!scan_part(in, p, kSegmentByte, kSlash | kQuestionMark | kNumberSign, encode_path,
                   beyond_ascii))
      return false;
    if (p > segment && (in[segment] == '.' || in[segment] == '%') &&
        dot_segment(in.substr(segment, p - segment))) {
      return false;
    }
  }
  const std::string_view path = in.substr(path_begin, p - path_begin);

  std::string_view query;
  bool encode_query = false;
  const bool has_query = p < n && in[p] == '?';
  if (has_query) {
    const std::size_t begin = ++p;
    if (!scan_part(in, p, kQueryByte, kNumberSign, encode_query, beyond_ascii)) return false;
    query = in.substr(begin, p - begin);
  }
  std::string_view fragment;
  bool encode_fragment = false;
  const bool has_fragment = p < n && in[p] == '#';
  if (has_fragment) {
    const std::size_t begin = ++p;
    if (!scan_part(in, p, kFragmentByte, 0, encode_fragment, beyond_ascii)) return false;
    fragment = in.substr(begin);
  }
  // Invalid UTF-8 becomes U+FFFD before anything is encoded.
  if (beyond_ascii && !url_detail::is_valid_utf8(in)) return false;

  url.scheme_.assign(in.substr(0, host_begin - 3));
  url.scheme_kind_ = kind;
  std::string& kept_host = url.host_.emplace(host);
  for (char& c : kept_host) c = url_detail::ascii_lower(c);
  if (port >= 0) url.port_ = static_cast<std::uint16_t>(port);
  // A special URL's empty path is "/".
  if (path.empty()) {
    url.path_.assign("/");
  } else {
    keep_part(url.path_, path, encode_path, EncodeSet::path);
  }
  if (has_query) keep_part(url.query_.emplace(), query, encode_query, EncodeSet::special_query);
  if (has_fragment) {
    keep_part(url.fragment_.emplace(), fragment, encode_fragment, EncodeSet::fragment);
  }
  return true;
}

}  // namespace qm::util
