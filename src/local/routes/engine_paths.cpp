#include "local/routes/engine_paths.h"

#include <array>
#include <vector>

#include "util/url_percent.h"

namespace qm::local {

std::optional<std::string> normalized_path(std::string_view raw) {
  const std::string decoded = util::url_detail::percent_decode(raw);
  if (decoded.find('\\') != std::string::npos || decoded.find('\0') != std::string::npos)
    return std::nullopt;
  std::vector<std::string_view> segments;
  std::string_view rest = decoded;
  bool trailing = false;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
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
  const auto path = normalized_path(raw);
  if (!path || !path->starts_with("/docs/")) return true;
  for (std::string_view refused : kRefused) {
    if (path->starts_with(refused)) return true;
  }
  return false;
}

}  // namespace qm::local
