#pragma once

#include <functional>
#include <string>

#include "platform/event_loop.h"
#include "platform/web_context.h"

namespace qm::browser {

// The clearing behind "Clear cookies and site data", on the platform's stores: a private
// window's own session (named after its window label), else the persistent store the normal
// tabs share with the app windows. The service origin's data stays in both, so that clearing
// never signs the app out. Any thread; the store is cleared from the UI thread.
std::function<void(const std::string& tab_label, bool is_private, std::function<void()> done)>
clear_site_data_action(platform::WebContext& web, platform::EventLoop& loop,
                       std::string service_origin);

}  // namespace qm::browser
