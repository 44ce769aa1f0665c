/*
 * Judges the addresses a document view wants to load or open in a new window. The checks run in
 * order and the first that applies decides, so moving one changes the policy.
 */
#include "docs/windows/doc_navigation.h"

#include "config/origin.h"

namespace qm::docs {

DocNavVerdict doc_navigation_verdict(const platform::NavigationRequest& request,
                                     local::LocalDocHost& host, UrlPlace place) {
  const auto url = util::Url::parse(request.url);
  if (!url) return DocNavVerdict::refuse;
  // Comes before the place is looked at, so the local host's pages load even when the place is
  // outside or blocked.
  if (host.is_local_server_url(*url)) return DocNavVerdict::allow;
  if (place == UrlPlace::outside) {
    const bool asked = request.user_gesture && request.main_frame == true;
    return asked ? DocNavVerdict::open_outside : DocNavVerdict::refuse;
  }
  if (place == UrlPlace::blocked) return DocNavVerdict::refuse;
  if (config::is_service_page(*url)) return DocNavVerdict::allow;
  // Reached only for in_app places; the same schemes placed as blocked were refused above.
  if (url->scheme() == "about" || url->scheme() == "blob") return DocNavVerdict::allow;
  if (config::is_app_page(*url) && url->pathname() == "/docwait.html") return DocNavVerdict::allow;
  return DocNavVerdict::refuse;
}

DocNavVerdict doc_new_window_verdict(const platform::NewWindowRequest& request, UrlPlace place) {
  // An address that does not parse is not handed to the opener.
  if (place == UrlPlace::outside && request.user_gesture && util::Url::parse(request.url)) {
    return DocNavVerdict::open_outside;
  }
  return DocNavVerdict::refuse;
}

}  // namespace qm::docs
