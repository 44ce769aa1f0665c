/*
 * Translates between the names of the browser's own pages and their addresses, in both directions.
 * Link names may be aliases or lead to the service, so not every link's address maps back to the
 * name it came from.
 */
#include "browser/pages/internal_pages.h"

#include <algorithm>

#include "browser/pages/app_url.h"
#include "config/origin.h"

namespace qm::browser {

std::string internal_page_address(std::string_view name) {
  std::string address = config::app_origin();
  address += "/browser/";
  address += name;
  address += ".html";
  return address;
}

std::optional<std::string_view> internal_page_of_url(const util::Url& url) {
  if (!is_app_url(url)) return std::nullopt;
  constexpr std::string_view kPrefix = "/browser/";
  constexpr std::string_view kSuffix = ".html";
  const std::string path = url.pathname();
  // The extra 1 demands a name of at least one character: "/browser/.html" has 14 and fails,
  // "/browser/a.html" has 15 and goes on to the name check.
  if (path.size() < kPrefix.size() + kSuffix.size() + 1 || !path.starts_with(kPrefix) ||
      !path.ends_with(kSuffix)) {
    return std::nullopt;
  }
  const std::string_view name =
      std::string_view(path).substr(kPrefix.size(), path.size() - kPrefix.size() - kSuffix.size());
  const auto it = std::find(kInternalPageNames.begin(), kInternalPageNames.end(), name);
  if (it == kInternalPageNames.end()) return std::nullopt;
  // Returns the constant's own text, because `name` points into the local `path`, which ends with
  // this call.
  return *it;
}

std::optional<std::string> internal_page_url(std::string_view link_name) {
  const std::string_view name = link_name.substr(0, link_name.find_first_of("/?#"));
  if (name == "licences" || name == "licenses") {
    return config::service_origin() + "/legal/docs-licences";
  }
  if (name == "shields" || name == "about") return internal_page_address("settings");
  // Has to come before the loop, which would find "source" among the page names.
  if (name == "source") return std::nullopt;
  for (std::string_view page : kInternalPageNames) {
    if (name == page) return internal_page_address(page);
  }
  return std::nullopt;
}

}  // namespace qm::browser
