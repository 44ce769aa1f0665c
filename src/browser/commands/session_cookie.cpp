#include "browser/commands/session_cookie.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "core/window_labels.h"
#include "platform/event_loop.h"
#include "platform/web_view.h"
#include "platform/window.h"

namespace qm::browser {
namespace {

inline constexpr char kSessionCookie[] = "qmk_session";

struct HeaderSlot {
  std::mutex mutex;
  std::condition_variable ready;
  bool done = false;
  std::optional<std::string> header;

  void put(std::optional<std::string> h) {
    std::lock_guard lock(mutex);
    if (done) return;
    header = std::move(h);
    done = true;
    ready.notify_all();
  }
};

std::optional<std::string> header_of(const std::vector<platform::Cookie>& cookies) {
  bool session = false;
  std::string header;
  for (const auto& c : cookies) {
    if (c.name == kSessionCookie) session = true;
    if (!header.empty()) header += "; ";
    header += c.name + "=" + c.value;
  }
  if (!session) return std::nullopt;
  return header;
}

}  // namespace

std::optional<std::string> session_cookie_header(platform::EventLoop& loop,
                                                 platform::WindowManager& windows,
                                                 const std::string& service_origin,
                                                 std::chrono::milliseconds limit) {
  auto slot = std::make_shared<HeaderSlot>();
  loop.post([slot, &windows, url = service_origin + "/"] {
    platform::WebView* view = windows.web_view(std::string(core::kMainWindow));
    if (!view) return slot->put(std::nullopt);
    view->cookies(url,
                  [slot](std::vector<platform::Cookie> cookies) { slot->put(header_of(cookies)); });
  });
  std::unique_lock lock(slot->mutex);
  slot->ready.wait_for(lock, limit, [&] { return slot->done; });
  slot->done = true;
  return slot->header;
}

}  // namespace qm::browser
