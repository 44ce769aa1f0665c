/*
 * Builds results page addresses and lists the hosts they live on, both from one table of outside
 * engines, so that pages made by search_url can be recognised later by host.
 */
#include "browser/omnibox/search_engines.h"

#include "build_settings.h"
#include "config/origin.h"
#include "util/encoding.h"

namespace qm::browser {
namespace {

struct OutsideEngine {
  std::string_view name;
  std::string_view host;
  std::string_view path;
};

constexpr OutsideEngine kOutsideEngines[] = {
    {"google", build::kGoogleSearchHost, "/search"},
    {"bing", build::kBingSearchHost, "/search"},
    {"duckduckgo", build::kDuckDuckGoSearchHost, "/"},
};

}  // namespace

std::string search_url(std::string_view engine, std::string_view query) {
  // The service is the default, and a matching row replaces the whole address, so an unknown
  // engine name still gives a working search.
  std::string url = config::service_origin() + "/search";
  for (const OutsideEngine& outside : kOutsideEngines) {
    if (outside.name == engine) {
      url = "https://";
      url += outside.host;
      url += outside.path;
    }
  }
  url += "?q=";
  url += util::percent_encode(query);
  return url;
}

const std::array<std::string_view, 4>& search_hosts() {
  // Rows are picked by position, so a new engine also needs an entry here and a larger array size.
  static constexpr std::array<std::string_view, 4> kHosts = {
      build::kServiceHost, kOutsideEngines[0].host, kOutsideEngines[1].host,
      kOutsideEngines[2].host};
  return kHosts;
}

}  // namespace qm::browser
