#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace qm::platform {
class EventLoop;
class WindowManager;
}  // namespace qm::platform

namespace qm::browser {

// The cookie header ("name=value; name=value") of the main web view's cookies for the service
// origin, only when "qmk_session" is among them: the signed-in session. The cookie store is the
// UI thread's, so the read is posted there and awaited at most `limit`; none when it does not
// answer in time, the main web view is gone or there is no session. Never on the UI thread.
std::optional<std::string> session_cookie_header(platform::EventLoop& loop,
                                                 platform::WindowManager& windows,
                                                 const std::string& service_origin,
                                                 std::chrono::milliseconds limit);

}  // namespace qm::browser
