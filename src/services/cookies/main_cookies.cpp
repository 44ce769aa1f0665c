#include "services/cookies/main_cookies.h"

#include <future>
#include <memory>

#include "core/window_labels.h"
#include "platform/event_loop.h"
#include "platform/window.h"
#include "util/url.h"

namespace qm::services {

namespace {

// Posts `start` to the UI thread with a setter for the answer, then waits for it. The setter
// may run after the time-out or never (the view went away): it owns all it touches, and only
// its first call counts.
template <typename T, typename Start>
std::optional<T> ask_ui(platform::EventLoop& loop, std::chrono::milliseconds timeout, Start start) {
  struct Slot {
    std::promise<std::optional<T>> promise;
    std::once_flag once;
    void set(std::optional<T> value) {
      std::call_once(once, [&] { promise.set_value(std::move(value)); });
    }
  };
  auto slot = std::make_shared<Slot>();
  auto answer = slot->promise.get_future();
  loop.post([slot, start = std::move(start)]() mutable {
    start([slot](std::optional<T> value) { slot->set(std::move(value)); });
  });
  // In short steps: once the loop has ended the answer never comes, and quitting must not wait.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (answer.wait_for(std::min<std::chrono::steady_clock::duration>(
             deadline - std::chrono::steady_clock::now(), std::chrono::milliseconds(50))) !=
         std::future_status::ready) {
    if (loop.ended() || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
  }
  return answer.get();
}

}  // namespace

std::optional<std::vector<platform::Cookie>> WebViewCookieStore::cookies(const std::string& url) {
  return view_cookies(core::kMainWindow, url).cookies;
}

bool WebViewCookieStore::set_cookie(const platform::Cookie& cookie) {
  return set_view_cookie(core::kMainWindow, cookie);
}

ViewCookies WebViewCookieStore::view_cookies(const std::string& label, const std::string& url) {
  auto got = ask_ui<ViewCookies>(loop_, timeout_, [&windows = windows_, label, url](auto answer) {
    platform::WebView* view = windows.web_view(label);
    if (!view) return answer(ViewCookies{});
    view->cookies(url, [answer](std::vector<platform::Cookie> list) {
      answer(ViewCookies{true, std::move(list)});
    });
  });
  // No answer in time: the view was there (the answer for a missing one comes at once).
  return got.value_or(ViewCookies{true, std::nullopt});
}

bool WebViewCookieStore::set_view_cookie(const std::string& label, const platform::Cookie& cookie) {
  auto done = ask_ui<bool>(loop_, timeout_, [&windows = windows_, label, cookie](auto answer) {
    platform::WebView* view = windows.web_view(label);
    if (!view) return answer(false);
    view->set_cookie(cookie, [answer](bool ok) { answer(ok); });
  });
  return done.value_or(false);
}

std::optional<CookiePairs> main_cookies_for_host(MainCookieStore& store, const std::string& host) {
  auto url = util::Url::parse("https://" + host + "/");
  if (!url) return std::nullopt;
  auto list = store.cookies(url->href());
  if (!list) return std::nullopt;
  CookiePairs pairs;
  for (auto& cookie : *list) pairs.emplace_back(std::move(cookie.name), std::move(cookie.value));
  return pairs;
}

namespace {

std::string join_pairs(const CookiePairs& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    if (!out.empty()) out += "; ";
    out += name + "=" + value;
  }
  return out;
}

}  // namespace

std::optional<std::string> cookie_header_for_host(MainCookieStore& store, const std::string& host) {
  auto pairs = main_cookies_for_host(store, host);
  if (!pairs || pairs->empty()) return std::nullopt;
  return join_pairs(*pairs);
}

std::optional<std::string> session_cookie_header(MainCookieStore& store,
                                                 const std::string& service_host) {
  auto pairs = main_cookies_for_host(store, service_host);
  if (!pairs) return std::nullopt;
  for (const auto& [name, value] : *pairs)
    if (name == kSessionCookieName) return join_pairs(*pairs);
  return std::nullopt;
}

}  // namespace qm::services
