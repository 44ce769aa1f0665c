/*
 * Reads a file URL back into a path, decoding only after the parse, so that "%3F" becomes a "?"
 * inside the path instead of starting a query.
 */
#include "browser/omnibox/file_url_path.h"

#include <string>

#include "util/url.h"
#include "util/url_percent.h"

namespace qm::browser {

std::optional<std::filesystem::path> path_of_file_url(std::string_view text) {
  const auto url = util::Url::parse(text);
  if (!url || url->scheme() != "file") return std::nullopt;
  const std::string host = url->hostname();
  if (!host.empty() && host != "localhost") return std::nullopt;
  return std::filesystem::path(util::url_detail::percent_decode(url->pathname()));
}

}  // namespace qm::browser
