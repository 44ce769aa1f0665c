#include <array>
#include <cstdint>
#include <cstring>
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
// the one pass cannot take. Counts the bytes to encode and notes whether any is beyond ASCII.
inline bool scan_part(std::string_view in, std::size_t& at, std::uint8_t kept, std::uint8_t ends,
                      std::size_t& encoded, bool& beyond_ascii) {
  std::size_t p = at;
  for (;; ++p) {
    p = skip(in, p, kept);
    if (p == in.size()) break;
    const char c = in[p];
    if (kPlainBytes[static_cast<unsigned char>(c)] & ends) break;
    if (!encoded_alone(c)) return false;
    ++encoded;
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
void keep_part(std::string& out, std::string_view part, std::size_t encoded, EncodeSet set) {
  if (encoded > 0) {
    out.reserve(part.size() + 2 * encoded);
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

// Letters, digits, "-" and "." all have 0x20 set but the upper-case letters, so setting it
// lowers them; eight bytes a step.
void lower_host_bytes(std::string& host) {
  constexpr std::uint64_t kLowerBits = 0x2020202020202020;
  char* s = host.data();
  std::size_t i = 0;
  for (; i + 8 <= host.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, s + i, 8);
    word |= kLowerBits;
    std::memcpy(s + i, &word, 8);
  }
  for (; i < host.size(); ++i) s[i] |= 0x20;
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

// Appends the segments of `path` (split by "/", none before the first), each after a "/", as
// they are or percent-encoded; with `dots` the "." and ".." segments resolved as the parser
// resolves them.
void append_segments(std::string& out, std::string_view path, bool dots, std::size_t encoded) {
  // Each byte to encode takes two more.
  out.reserve(out.size() + 1 + path.size() + 2 * encoded);
  const auto append = [&](std::string_view part) {
    if (encoded > 0) {
      url_detail::percent_encode_append(out, part, EncodeSet::path);
    } else {
      out.append(part);
    }
  };
  if (!dots) {
    out.push_back('/');
    append(path);
    return;
  }
  for (std::size_t begin = 0;;) {
    const std::size_t slash = path.find('/', begin);
    const std::string_view segment = path.substr(begin, slash - begin);
    if (!segment.empty() && (segment[0] == '.' || segment[0] == '%') && dot_segment(segment)) {
      // "." is one byte or "%2e"; ".." takes the last segment away.
      if (const std::size_t last = out.rfind('/');
          segment.size() != 1 && segment.size() != 3 && last != std::string::npos) {
        out.resize(last);
      }
      if (slash == std::string_view::npos) out.push_back('/');
    } else {
      out.push_back('/');
      append(segment);
    }
    if (slash == std::string_view::npos) return;
    begin = slash + 1;
  }
}

// The parser trims spaces and C0 controls from both ends.
std::string_view trimmed(std::string_view in) {
  while (!in.empty() && static_cast<unsigned char>(in.front()) <= 0x20) in.remove_prefix(1);
  while (!in.empty() && static_cast<unsigned char>(in.back()) <= 0x20) in.remove_suffix(1);
  return in;
}

}  // namespace

// What follows the authority, read in one pass: views of the input and what each needs.
struct UrlParser::PlainRest {
  std::string_view path, query, fragment;
  bool has_query = false, has_fragment = false;
  // Bytes to percent-encode in each.
  std::size_t encode_path = 0, encode_query = 0, encode_fragment = 0;
  bool dots = false;
  bool beyond_ascii = false;

  // Reads from `p`, at "/", "?", "#", the end, or the first byte of a relative path.
  bool read(std::string_view in, std::size_t p) {
    const std::size_t n = in.size();
    const std::size_t path_begin = p;
    // Stops at a "." or "%" that starts a segment, which may be a dot segment, and at bytes to
    // encode.
    for (; p < n; ++p) {
      p = skip(in, p, kPathRun);
      if (p == n) break;
      const char c = in[p];
      const std::uint8_t what = kPlainBytes[static_cast<unsigned char>(c)];
      if (what & (kQuestionMark | kNumberSign)) break;
      if (what & kSegmentByte) {
        dots = dots || ((p == path_begin || in[p - 1] == '/') && dot_segment_at(in, p));
        continue;
      }
      if (!encoded_alone(c)) return false;
      ++encode_path;
      beyond_ascii = beyond_ascii || static_cast<unsigned char>(c) >= 0x80;
    }
    path = in.substr(path_begin, p - path_begin);
    has_query = p < n && in[p] == '?';
    if (has_query) {
      const std::size_t begin = ++p;
      if (!scan_part(in, p, kQueryByte, kNumberSign, encode_query, beyond_ascii)) return false;
      query = in.substr(begin, p - begin);
    }
    has_fragment = p < n && in[p] == '#';
    if (has_fragment) {
      const std::size_t begin = ++p;
      if (!scan_part(in, p, kFragmentByte, 0, encode_fragment, beyond_ascii)) return false;
      fragment = in.substr(begin);
    }
    // Invalid UTF-8 becomes U+FFFD before anything is encoded.
    return !beyond_ascii || url_detail::is_valid_utf8(in);
  }

  // The path when it starts with "/": a special URL's empty path is "/".
  void keep_path(std::string& out) const {
    if (path.empty()) {
      out.assign("/");
    } else {
      append_segments(out, path.substr(1), dots, encode_path);
    }
  }

  void keep_query_and_fragment(Url& url) const {
    if (has_query) keep_part(url.query_.emplace(), query, encode_query, EncodeSet::special_query);
    if (has_fragment) {
      keep_part(url.fragment_.emplace(), fragment, encode_fragment, EncodeSet::fragment);
    }
  }
};

bool UrlParser::run_plain(std::string_view in, Url& url) {
  in = trimmed(in);
  // The scheme in any case, and "://".
  const auto lower = [&](std::size_t i) {
    return i < in.size() ? url_detail::ascii_lower(in[i]) : '\0';
  };
  std::string_view scheme;
  if (lower(0) == 'h' && lower(1) == 't' && lower(2) == 't' && lower(3) == 'p') {
    scheme = lower(4) == 's' ? "https" : "http";
  } else if (lower(0) == 'w' && lower(1) == 's') {
    scheme = lower(2) == 's' ? "wss" : "ws";
  } else {
    return false;
  }
  if (in.substr(scheme.size(), 3) != "://") return false;
  return run_plain_authority(in, scheme.size() + 3, scheme, url);
}

bool UrlParser::run_plain_authority(std::string_view in, std::size_t authority_begin,
                                    std::string_view scheme, Url& url) {
  const Url::SchemeKind kind = Url::classify_scheme(scheme);
  const std::size_t n = in.size();
  // The authority runs to the path, query or fragment; the parser would end it at a backslash
  // too, and drop tabs and newlines from it.
  PlainRest rest;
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
    rest.beyond_ascii = rest.beyond_ascii || static_cast<unsigned char>(c) >= 0x80;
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
  if (!rest.read(in, p)) return false;

  url.scheme_.assign(scheme);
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
    lower_host_bytes(url.host_.emplace(host));
  } else {
    url.host_ = std::move(parsed_host);
  }
  if (port >= 0) url.port_ = static_cast<std::uint16_t>(port);
  rest.keep_path(url.path_);
  rest.keep_query_and_fragment(url);
  return true;
}

bool UrlParser::run_plain_relative(std::string_view in, const Url& base, Url& url) {
  switch (base.scheme_kind_) {
    case Url::SchemeKind::http:
    case Url::SchemeKind::https:
    case Url::SchemeKind::ws:
    case Url::SchemeKind::wss:
      break;
    default:
      return false;
  }
  if (!base.host_ || base.path_.empty() || base.path_[0] != '/') return false;
  in = trimmed(in);
  // An input with a scheme is no relative one.
  if (!in.empty() && url_detail::is_ascii_alpha(static_cast<unsigned char>(in[0]))) {
    std::size_t i = 1;
    while (i < in.size() && (url_detail::is_ascii_alnum(static_cast<unsigned char>(in[i])) ||
                             in[i] == '+' || in[i] == '-' || in[i] == '.')) {
      ++i;
    }
    if (i < in.size() && in[i] == ':') return false;
  }
  const char first = in.empty() ? '\0' : in[0];
  // "//" starts an authority, read as if the base's scheme were written before it.
  if (first == '/' && in.size() > 1 && (in[1] == '/' || in[1] == '\\')) {
    return in[1] == '/' && run_plain_authority(in, 2, base.scheme_, url);
  }
  PlainRest rest;
  if (!rest.read(in, 0)) return false;

  url.scheme_ = base.scheme_;
  url.scheme_kind_ = base.scheme_kind_;
  url.username_ = base.username_;
  url.password_ = base.password_;
  url.host_ = base.host_;
  url.port_ = base.port_;
  if (first == '/') {
    rest.keep_path(url.path_);
  } else if (in.empty() || first == '?' || first == '#') {
    url.path_ = base.path_;
    // The base's query stays unless the input has its own.
    if (first != '?') url.query_ = base.query_;
  } else {
    // A path relative to the base's, less its last segment.
    url.path_.reserve(base.path_.size() + 1 + rest.path.size());
    url.path_.assign(base.path_, 0, base.path_.rfind('/'));
    append_segments(url.path_, rest.path, rest.dots, rest.encode_path);
  }
  rest.keep_query_and_fragment(url);
  return true;
}

}  // namespace qm::util
