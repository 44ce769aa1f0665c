#include "shields/filters/serialized_url.h"

#include <array>
#include <cstdint>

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

// Nonzero for each byte the tail scan must look at: what is not plainly kept.
constexpr std::array<std::uint8_t, 256> kTailStops = [] {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) t[c] = (kBytes[c] & kTailByte) ? 0 : 1;
  return t;
}();

// Where the first byte from `i` on that the tail scan must look at is, eight bytes a step (URLs
// are long, and most of their bytes are plain); `url.size()` for none.
std::size_t next_stop(std::string_view url, std::size_t i) {
  const auto* u = reinterpret_cast<const unsigned char*>(url.data());
  for (; i + 8 <= url.size(); i += 8) {
    const unsigned stops = kTailStops[u[i]] | kTailStops[u[i + 1]] | kTailStops[u[i + 2]] |
                           kTailStops[u[i + 3]] | kTailStops[u[i + 4]] | kTailStops[u[i + 5]] |
                           kTailStops[u[i + 6]] | kTailStops[u[i + 7]];
    if (stops != 0) break;
  }
  while (i < url.size() && kTailStops[u[i]] == 0) ++i;
  return i;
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
// number ("1", "0x1f"), and an A-label ("xn--") goes through IDNA.
bool plain_domain(std::string_view host) {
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
  std::size_t host_end = host_begin;
  while (host_end < url.size() &&
         (kBytes[static_cast<unsigned char>(url[host_end])] & kHostByte) != 0) {
    ++host_end;
  }
  if (host_end == url.size() || url[host_end] != '/') return std::nullopt;
  if (!plain_domain(url.substr(host_begin, host_end - host_begin))) return std::nullopt;
  // Path, then query and fragment; only the path has segments to resolve.
  bool in_path = true;
  bool fragment = false;
  for (std::size_t i = next_stop(url, host_end); i < url.size(); i = next_stop(url, i + 1)) {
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
  return HostSpan{host_begin, host_end};
}

}  // namespace qm::shields::filters
