#pragma once

#include <string>

namespace qm::platform {
class EventLoop;
}

namespace qm::browser {

class BrowserStateHolder;

// The settings and site changes of the internal pages, posted to the UI thread without waiting
// for them (`args_json` as the page sent it). Any thread.
void set_setting_main(platform::EventLoop& loop, BrowserStateHolder& state, std::string args_json);
void set_site_main(platform::EventLoop& loop, BrowserStateHolder& state, std::string args_json);

}  // namespace qm::browser
