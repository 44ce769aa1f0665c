#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qm::config {

// A page URL split into the parts the permission checks look at. Scheme and host are lower-case;
// a port equal to the scheme's default is dropped, as the URL standard serialises it.
//
// Interim: this is a minimal split of an already serialised URL (the web view's committed URI),
// kept inside config until the util URL parser lands; then `split_page_url` is replaced by it.
struct PageUrl {
  std::string scheme;
  std::string host;
  std::string port;  // empty when none is written (or it is the default)
  std::string path;
  bool has_credentials = false;
};

// Nothing when the text has no scheme or its authority is malformed.
std::optional<PageUrl> split_page_url(std::string_view url);

// The app origin, "qmapp://localhost".
std::string app_origin();
// The service origin, "https://" + the service host.
std::string service_origin();

// True for pages of the app origin or of the print protocol ("qmprint://localhost").
bool is_local_page(const PageUrl& url);
// True for a page of the app origin only.
bool is_app_page(const PageUrl& url);

}  // namespace qm::config
