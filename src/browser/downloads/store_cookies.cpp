/*
 * Turns the web view's callback-style cookie lookup into a blocking call that a worker thread can
 * make. The question runs on the UI thread, and the answer comes back through a small record
 * guarded by a mutex and a condition variable. Without a view, or when the time runs out, the
 * caller gets no header.
 */
#include "browser/downloads/store_cookies.h"

#include <condition_variable>
#include <memory>
#include <mutex>

namespace qm::browser {

std::optional<std::string> cookie_header_text(const std::vector<platform::Cookie>& cookies) {
  if (cookies.empty()) return std::nullopt;
  std::string out;
  for (const platform::Cookie& c : cookies) {
    if (!out.empty()) out += "; ";
    out += c.name + "=" + c.value;
  }
  return out;
}

std::function<std::optional<std::string>(const std::string& url)> store_cookie_header(
    platform::EventLoop& loop, std::function<platform::WebView*()> find_view,
    std::chrono::milliseconds limit) {
  return [&loop, find_view = std::move(find_view), limit](const std::string& url) {
    struct Answer {
      std::mutex mutex;
      std::condition_variable cv;
      bool done = false;
      std::optional<std::string> header;
    };
    // Shared with the callback, which may still write its answer after the caller has stopped
    // waiting.
    auto answer = std::make_shared<Answer>();
    auto ask = [answer, find_view, url] {
      auto finish = [answer](std::optional<std::string> header) {
        {
          std::lock_guard lock(answer->mutex);
          answer->header = std::move(header);
          answer->done = true;
        }
        answer->cv.notify_all();
      };
      platform::WebView* view = find_view();
      if (!view) return finish(std::nullopt);
      view->cookies(url, [finish](std::vector<platform::Cookie> cookies) {
        finish(cookie_header_text(cookies));
      });
    };
    // A task posted from the UI thread could not run while that same thread waits below.
    if (loop.is_ui_thread())
      ask();
    else
      loop.post(std::move(ask));
    std::unique_lock lock(answer->mutex);
    // The predicate also covers an answer that came before the wait began.
    if (!answer->cv.wait_for(lock, limit, [&] { return answer->done; }))
      return std::optional<std::string>();
    return answer->header;
  };
}

}  // namespace qm::browser
