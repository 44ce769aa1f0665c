/*
 * Decides whether a path may go on to the engine. The raw spelling is checked first for forms that
 * two parsers could read differently; then the path is decoded and rebuilt from its segments, and
 * that form is compared with the refused prefixes. A path that cannot be rebuilt counts as
 * refused.
 */
#include "local/routes/engine_paths.h"

#include <array>
#include <vector>

#include "util/url_percent.h"
#include "util/utf8.h"

namespace qm::local {
namespace {

// Spellings the engine may read otherwise than the prefix test: a dot segment, and an escape of
// "/", ".", "\\", NUL or "%" itself (a double escape), in the raw path.
bool has_ambiguous_spelling(std::string_view raw) {
  std::string_view rest = raw;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    if (segment == "." || segment == "..") return true;
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  }
  namespace url = util::url_detail;
  // Written as i + 2 < size so that a path under three bytes skips the loop instead of wrapping
  // below zero.
  for (std::size_t i = 0; i + 2 < raw.size(); ++i) {
    const auto hi = static_cast<unsigned char>(raw[i + 1]);
    const auto lo = static_cast<unsigned char>(raw[i + 2]);
    if (raw[i] != '%' || !url::is_ascii_hex(hi) || !url::is_ascii_hex(lo)) continue;
    // "%2e" gives 2 * 16 + 14 = 46, a dot. "%252e" is caught at its "%25", which gives 37, the "%"
    // itself.
    const char c = static_cast<char>(url::hex_value(hi) * 16 + url::hex_value(lo));
    if (c == '/' || c == '.' || c == '\\' || c == '\0' || c == '%') return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> normalized_path(std::string_view raw) {
  const std::string decoded = util::url_detail::percent_decode(raw);
  if (decoded.find('\\') != std::string::npos || decoded.find('\0') != std::string::npos)
    return std::nullopt;
  // These views point into `decoded`, which must stay unchanged while they are in use.
  std::vector<std::string_view> segments;
  std::string_view rest = decoded;
  bool trailing = false;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    // Keeps a final "/": without it "/docs/" would come back as "/docs" and fail the prefix test
    // in is_refused_engine_path.
    trailing = slash != std::string_view::npos && rest.empty();
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") {
      if (segments.empty()) return std::nullopt;
      segments.pop_back();
      continue;
    }
    segments.push_back(segment);
  }
  std::string out;
  for (std::string_view s : segments) {
    out += '/';
    out += s;
  }
  if (out.empty() || trailing) out += '/';
  return out;
}

bool is_refused_engine_path(std::string_view raw) {
  static constexpr std::array<std::string_view, 5> kRefused = {
      "/docs/cool/convert-to", "/docs/cool/adminws", "/docs/browser/dist/admin",
      "/docs/cool/getMetrics", "/docs/hosting/capabilities"};
  if (has_ambiguous_spelling(raw)) return true;
  const auto path = normalized_path(raw);
  // Bytes that are not UTF-8 once decoded (an overlong "/", say) are refused with them.
  if (!path || !path->starts_with("/docs/") || util::utf8_valid(*path) != *path) return true;
  for (std::string_view refused : kRefused) {
    // A prefix match, so longer paths go too: "/docs//cool/adminws/x" becomes
    // "/docs/cool/adminws/x" and is refused.
    if (path->starts_with(refused)) return true;
  }
  return false;
}

}  // namespace qm::local
