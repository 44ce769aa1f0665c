#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/event_loop.h"
#include "platform/web_view.h"

namespace qm::browser {

// "name=value" pairs joined with "; "; none for no cookie.
std::optional<std::string> cookie_header_text(const std::vector<platform::Cookie>& cookies);

// A cookie-header source for retries: asks the web view `find_view` answers (the main window's,
// whose store the normal tabs share) for the cookies of a URL on the UI thread and waits at most
// `limit`. The view's store decides which cookies a URL gets (no Secure ones over http). From
// the UI thread itself it asks at once.
std::function<std::optional<std::string>(const std::string& url)> store_cookie_header(
    platform::EventLoop& loop, std::function<platform::WebView*()> find_view,
    std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace qm::browser
