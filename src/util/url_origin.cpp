#include "util/url_origin.h"

#include "util/text.h"

namespace qm::util {

std::optional<std::string> url_origin(const Url& url) {
  if (url.is_special() || url.scheme() == "blob") {
    std::string origin = url.origin();
    if (origin == "null") return std::nullopt;
    return origin;
  }
  // The parser keeps the case of hosts it cannot read as domains; the origin does not.
  if (url.hostname().empty()) return std::nullopt;
  return url.scheme() + "://" + ascii_lower(url.host());
}

}  // namespace qm::util
