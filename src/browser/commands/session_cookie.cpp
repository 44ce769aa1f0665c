/*
 * Turns the service origin into a host name and reads that host's session cookie header through a
 * web view cookie store built for this one call.
 */
#include "browser/commands/session_cookie.h"

#include "services/cookies/main_cookies.h"
#include "util/url.h"

namespace qm::browser {

std::optional<std::string> session_cookie_header(platform::EventLoop& loop,
                                                 platform::WindowManager& windows,
                                                 const std::string& service_origin,
                                                 std::chrono::milliseconds limit) {
  auto origin = util::Url::parse(service_origin);
  // An origin that does not parse ends here, before any store is made or waited for.
  if (!origin) return std::nullopt;
  services::WebViewCookieStore store(loop, windows, limit);
  return services::session_cookie_header(store, origin->hostname());
}

}  // namespace qm::browser
