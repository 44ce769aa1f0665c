#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "util/url.h"
#include "util/url_host.h"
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
// A path byte that can be no part of a dot segment: a segment byte other than "." and "%",
// or "/".
constexpr std::uint8_t kPathRun = 128;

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
  for (int c = 0; c < 256; ++c) {
    if ((t[c] & kSegmentByte) && c != '.' && c != '%') t[c] |= kPathRun;
  }
  t['/'] |= kPathRun;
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

// Moves `p` past the bytes that all are `kept`, eight at a time while it can.
inline std::size_t skip(std::string_view in, std::size_t p, std::uint8_t kept) {
  const auto* s = reinterpret_cast<const unsigned char*>(in.data());
  const std::size_t n = in.size();
  const auto& t = kPlainBytes;
  while (p + 8 <= n && (t[s[p]] & t[s[p + 1]] & t[s[p + 2]] & t[s[p + 3]] & t[s[p + 4]] &
                        t[s[p + 5]] & t[s[p + 6]] & t[s[p + 7]] & kept)) {
    p += 8;
  }
  while (p < n && (t[s[p]] & kept)) ++p;
  return p;
}

// Runs `p` over a part's bytes up to the first of `ends` or the end of `in`; false for a byte
// the one pass cannot take. Notes whether any byte is to be encoded and any is beyond ASCII.
inline bool scan_part(std::string_view in, std::size_t& at, std::uint8_t kept, std::uint8_t ends,
                      bool& encode, bool& beyond_ascii) {
  std::size_t p = at;
  for (;; ++p) {
    p = skip(in, p, kept);
    if (p == in.size()) break;
    const char c = in[p];
    if (kPlainBytes[static_cast<unsigned char>(c)] & ends) break;
    if (!encoded_alone(c)) return false;
    encode = true;
    beyond_ascii = beyond_ascii || static_cast<unsigned char>(c) >= 0x80;
  }
  at = p;
  return true;
}

// Whether the segment from `p` is a dot segment; one is six bytes at most.
bool dot_segment_at(std::string_view in, std::size_t p) {
  std::size_t end = p;
  while (end < in.size() && end - p <= 6 && !has(in[end], kSlash | kQuestionMark | kNumberSign)) {
    ++end;
  }
  return dot_segment(in.substr(p, end - p));
}

// A part as the parser writes it: as it is, or percent-encoded where a byte asks for it.
void keep_part(std::string& out, std::string_view part, bool encode, EncodeSet set) {
  if (encode) {
    url_detail::percent_encode_append(out, part, set);
  } else {
    out.assign(part);
  }
}

bool all_host_bytes(std::string_view s) {
  for (char c : s) {
    if (!has(c, kHostByte)) return false;
  }
  return true;
}

// A port as the parser reads it: digits up to the end of the authority, leading zeros or not,
// none at all for no port. -1 for no port or the scheme's default one, -2 for one the parser
// refuses.
int read_port(std::string_view digits, unsigned default_port) {
  unsigned value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return -2;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > 65535) return -2;
  }
  return digits.empty() || value == default_port ? -1 : static_cast<int>(value);
}

// The first ":" outside brackets: those inside belong to an IPv6 address.
std::size_t port_colon(std::string_view host_and_port) {
  bool inside_brackets = false;
  for (std::size_t i = 0; i < host_and_port.size(); ++i) {
    const char c = host_and_port[i];
    if (c == '[' || c == ']') {
      inside_brackets = c == '[';
    } else if (c == ':' && !inside_brackets) {
      return i;
    }
  }
  return std::string_view::npos;
}

// The path with its "." and ".." segments resolved as the parser resolves them, every other
// segment as it is or percent-encoded.
void resolve_dot_segments(std::string& out, std::string_view path, bool encode) {
  out.reserve(path.size());
  for (std::size_t at = 0; at < path.size();) {
    const std::size_t begin = at + 1;
    const std::size_t slash = path.find('/', begin);
    at = slash == std::string_view::npos ? path.size() : slash;
    const std::string_view segment = path.substr(begin, at - begin);
    if (!segment.empty() && (segment[0] == '.' || segment[0] == '%') && dot_segment(segment)) {
      // "." is one byte or "%2e"; ".." takes the last segment away.
      if (const std::size_t last = out.rfind('/');
          segment.size() != 1 && segment.size() != 3 && last != std::string::npos) {
        out.resize(last);
      }
      if (slash == std::string_view::npos) out.push_back('/');
    } else {
      out.push_back('/');
      if (encode) {
        url_detail::percent_encode_append(out, segment, EncodeSet::path);
      } else {
        out.append(segment);
      }
    }
  }
}

}  // namespace

bool UrlParser::run_plain(std::string_view in, Url& url) {
  // The parser trims spaces and C0 controls from both ends.
  while (!in.empty() && static_cast<unsigned char>(in.front()) <= 0x20) in.remove_prefix(1);
  while (!in.empty() && static_cast<unsigned char>(in.back()) <= 0x20) in.remove_suffix(1);
  const std::size_t n = in.size();
  // The scheme in any case, and "://".
  const auto lower = [&](std::size_t i) { return i < n ? url_detail::ascii_lower(in[i]) : '\0'; };
  Url::SchemeKind kind;
  std::size_t scheme_end;
  if (lower(0) == 'h' && lower(1) == 't' && lower(2) == 't' && lower(3) == 'p') {
    const bool secure = lower(4) == 's';
    kind = secure ? Url::SchemeKind::https : Url::SchemeKind::http;
    scheme_end = secure ? 5 : 4;
  } else if (lower(0) == 'w' && lower(1) == 's') {
    const bool secure = lower(2) == 's';
    kind = secure ? Url::SchemeKind::wss : Url::SchemeKind::ws;
    scheme_end = secure ? 3 : 2;
  } else {
    return false;
  }
  if (in.substr(scheme_end, 3) != "://") return false;
  const std::size_t authority_begin = scheme_end + 3;

  // The authority runs to the path, query or fragment; the parser would end it at a backslash
  // too, and drop tabs and newlines from it.
  bool beyond_ascii = false;
  std::size_t p = authority_begin;
  std::size_t other = std::string_view::npos, last_at = std::string_view::npos;
  for (;; ++p) {
    p = skip(in, p, kHostByte);
    if (p == n) break;
    const char c = in[p];
    if (c == '/' || c == '?' || c == '#') break;
    if (!encoded_alone(c)) return false;
    if (other == std::string_view::npos) other = p - authority_begin;
    if (c == '@') last_at = p - authority_begin;
    beyond_ascii = beyond_ascii || static_cast<unsigned char>(c) >= 0x80;
  }
  const std::string_view authority = in.substr(authority_begin, p - authority_begin);
  std::string_view credentials, host_and_port = authority;
  if (last_at != std::string_view::npos) {
    credentials = authority.substr(0, last_at);
    host_and_port = authority.substr(last_at + 1);
  }
  // Most authorities are host bytes, maybe with a port after them, and need no second look.
  std::size_t colon = std::string_view::npos;
  bool all_host = true;
  if (other != std::string_view::npos) {
    if (last_at == std::string_view::npos && authority[other] == ':') {
      colon = other;
    } else {
      colon = port_colon(host_and_port);
      all_host = all_host_bytes(host_and_port.substr(0, colon));
    }
  }
  const std::string_view host = host_and_port.substr(0, colon);
  if (host.empty()) return false;
  const unsigned default_port =
      kind == Url::SchemeKind::https || kind == Url::SchemeKind::wss ? 443 : 80;
  const int port = colon == std::string_view::npos
                       ? -1
                       : read_port(host_and_port.substr(colon + 1), default_port);
  if (port == -2) return false;
  // A domain of plain bytes is only lowered; any other host goes through the host parser
  // (IDNA, IPv4, IPv6, percent-escapes) as in the full parse.
  const bool plain_host = all_host && plain_domain(host);
  std::optional<std::string> parsed_host;
  if (!plain_host) {
    parsed_host = url_detail::parse_host(host, true);
    if (!parsed_host) return false;
  }

  const std::size_t path_begin = p;
  bool encode_path = false, dots = false;
  // Stops at a "." or "%" that starts a segment, which may be a dot segment, and at bytes to
  // encode.
  if (p < n && in[p] == '/') {
    for (++p;; ++p) {
      p = skip(in, p, kPathRun);
      if (p == n) break;
      const char c = in[p];
      const std::uint8_t what = kPlainBytes[static_cast<unsigned char>(c)];
      if (what & (kQuestionMark | kNumberSign)) break;
      if (what & kSegmentByte) {
        dots = dots || (in[p - 1] == '/' && dot_segment_at(in, p));
        continue;
      }
      if (!encoded_alone(c)) return false;
      encode_path = true;
      beyond_ascii = beyond_ascii || static_cast<unsigned char>(c) >= 0x80;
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

  // Letters, digits, "-" and "." all have 0x20 set but the upper-case letters, so setting it
  // lowers the scheme and a plain host.
  url.scheme_.assign(in.substr(0, scheme_end));
  for (char& c : url.scheme_) c |= 0x20;
  url.scheme_kind_ = kind;
  if (!credentials.empty()) {
    const std::size_t password = credentials.find(':');
    url_detail::percent_encode_append(url.username_, credentials.substr(0, password),
                                      EncodeSet::userinfo);
    if (password != std::string_view::npos) {
      url_detail::percent_encode_append(url.password_, credentials.substr(password + 1),
                                        EncodeSet::userinfo);
    }
  }
  if (plain_host) {
    std::string& kept_host = url.host_.emplace(host);
    for (char& c : kept_host) c |= 0x20;
  } else {
    url.host_ = std::move(parsed_host);
  }
  if (port >= 0) url.port_ = static_cast<std::uint16_t>(port);
  // A special URL's empty path is "/".
  if (path.empty()) {
    url.path_.assign("/");
  } else if (dots) {
    resolve_dot_segments(url.path_, path, encode_path);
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
