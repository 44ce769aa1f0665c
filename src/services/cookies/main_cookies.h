#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/web_view.h"

namespace qm::platform {
class EventLoop;
class WindowManager;
}  // namespace qm::platform

namespace qm::services {

// What a labelled web view holds for a URL: no view, no answer in time, or its list.
struct ViewCookies {
  bool has_view = false;
  std::optional<std::vector<platform::Cookie>> cookies;
};

// The cookie store of the main window's web view (and of other labelled views), for worker
// threads. The store answers on the UI thread and asynchronously, so each call posts there and
// waits at most its time-out; never call it on the UI thread itself.
class MainCookieStore {
 public:
  virtual ~MainCookieStore() = default;
  // The cookies for `url`, in the store's order; none when there is no main web view or no
  // answer in time.
  virtual std::optional<std::vector<platform::Cookie>> cookies(const std::string& url) = 0;
  // False when there is no main web view, the store refused, or no answer came in time.
  virtual bool set_cookie(const platform::Cookie& cookie) = 0;
  // The same for the web view labelled `label`.
  virtual ViewCookies view_cookies(const std::string& label, const std::string& url) = 0;
  virtual bool set_view_cookie(const std::string& label, const platform::Cookie& cookie) = 0;
};

// The store of the web view labelled "main", through the platform's loop and windows.
class WebViewCookieStore final : public MainCookieStore {
 public:
  WebViewCookieStore(platform::EventLoop& loop, platform::WindowManager& windows,
                     std::chrono::milliseconds timeout = std::chrono::seconds(10))
      : loop_(loop), windows_(windows), timeout_(timeout) {}
  std::optional<std::vector<platform::Cookie>> cookies(const std::string& url) override;
  bool set_cookie(const platform::Cookie& cookie) override;
  ViewCookies view_cookies(const std::string& label, const std::string& url) override;
  bool set_view_cookie(const std::string& label, const platform::Cookie& cookie) override;

 private:
  platform::EventLoop& loop_;
  platform::WindowManager& windows_;
  std::chrono::milliseconds timeout_;
};

// The service's cookie of the signed-in session.
inline constexpr char kSessionCookieName[] = "qmk_session";

using CookiePairs = std::vector<std::pair<std::string, std::string>>;

// The (name, value) pairs the main web view holds for "https://" + host + "/"; none when that
// URL does not parse or the store gives no list.
std::optional<CookiePairs> main_cookies_for_host(MainCookieStore& store, const std::string& host);

// Those pairs as "name=value" joined with "; "; none when there are none.
std::optional<std::string> cookie_header_for_host(MainCookieStore& store, const std::string& host);

// Every cookie of the service host as a header, but only when the session cookie
// "qmk_session" is among them: none means not signed in.
std::optional<std::string> session_cookie_header(MainCookieStore& store,
                                                 const std::string& service_host);

}  // namespace qm::services
