// The URL rules on arbitrary links: a route always stays an app page of the service, and the
// place a sign-in route returns to never leaves the service.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "build_settings.h"
#include "config/origin.h"
#include "shell/windows/url_rules.h"
#include "util/form_urlencoded.h"

namespace {

using qm::util::Url;

const std::string& kOrigin = qm::config::service_origin();

// The route's path is taken by the parser as written (no dot segments, nothing to encode) and
// lies under "/next/" on the service.
void check_route(const std::string& route) {
  std::string_view path = std::string_view(route).substr(0, route.find('?'));
  auto url = Url::parse(kOrigin + route);
  if (!url || !qm::config::is_service_page(*url) || url->pathname() != path ||
      path.rfind("/next/", 0) != 0) {
    abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto route = qm::shell::route_from_link(text)) check_route(*route);
  if (auto route = qm::shell::route_from_tag(text)) check_route(*route);
  if (auto url = Url::parse(text)) {
    qm::shell::classify_url(*url);
    if (auto route = qm::shell::zorv_number_route(*url)) check_route(*route);
  }

  std::string signin = qm::shell::signin_route(text);
  auto pairs = qm::util::form_urlencoded_parse(signin.substr(signin.find('?') + 1));
  auto base = Url::parse(kOrigin + "/next/signin");
  if (pairs.size() != 1 || pairs[0].first != "next") abort();
  auto target = Url::parse(pairs[0].second, &*base);
  if (!target || !qm::config::is_service_page(*target)) abort();
  return 0;
}
