#include "offline/answers/session_cookie.h"

#include <algorithm>
#include <optional>

#include "util/url.h"

namespace qm::offline {

namespace {

const platform::Cookie* session_cookie(const std::vector<platform::Cookie>& list) {
  auto it = std::find_if(list.begin(), list.end(), [](const platform::Cookie& c) {
    return c.name == services::kSessionCookieName;
  });
  return it == list.end() ? nullptr : &*it;
}

}  // namespace

bool share_session_cookie(services::MainCookieStore& store, const std::string& service_origin,
                          const std::string& label) {
  const auto url = util::Url::parse(service_origin + "/");
  if (!url) return false;
  const auto main = store.cookies(url->href());
  if (!main) return false;
  const platform::Cookie* cookie = session_cookie(*main);
  if (!cookie) return false;
  const services::ViewCookies target = store.view_cookies(label, url->href());
  if (!target.has_view) return true;
  if (target.cookies && session_cookie(*target.cookies)) return true;
  // A failed copy is no answer of its own: the page learns of the session from the main window.
  (void)store.set_view_cookie(label, *cookie);
  return true;
}

}  // namespace qm::offline
