#include "browser/windows/chrome_op_helpers.h"

#include "util/text.h"
#include "util/url.h"
#include "util/url_percent.h"

namespace qm::browser {

namespace {

// A "file:" URL of the local host as the path it names; none for other URLs, and for a path
// with a NUL byte in it, which no file has.
std::optional<std::string> path_of_file_url(const std::string& text) {
  const auto url = util::Url::parse(text);
  if (!url || url->scheme() != "file") return std::nullopt;
  const std::string host = url->hostname();
  if (!host.empty() && host != "localhost") return std::nullopt;
  std::string path = util::url_detail::percent_decode(url->pathname());
  if (path.empty() || path.find('\0') != std::string::npos) return std::nullopt;
  return path;
}

}  // namespace

std::optional<std::string> http_url_only(const std::optional<std::string>& text) {
  if (text && (text->starts_with("https://") || text->starts_with("http://"))) return text;
  return std::nullopt;
}

std::optional<bool> is_pdf_extension(const std::optional<std::string_view>& extension) {
  if (!extension) return std::nullopt;
  return util::ascii_iequals(*extension, "pdf");
}

std::vector<std::string> picked_file_paths(const std::vector<PickedEntry>& entries) {
  std::vector<std::string> paths;
  for (const PickedEntry& entry : entries) {
    if (entry.kind == PickedEntry::Kind::path) {
      paths.push_back(entry.text);
    } else if (auto path = path_of_file_url(entry.text)) {
      paths.push_back(std::move(*path));
    }
  }
  return paths;
}

}  // namespace qm::browser
