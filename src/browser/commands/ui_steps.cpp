/*
 * Posts settings and site changes to the UI thread, where the JSON is parsed and applied.
 */
#include "browser/commands/ui_steps.h"

#include <nlohmann/json.hpp>

#include "browser/settings/set_setting.h"
#include "browser/settings/set_site.h"
#include "browser/state/browser_state.h"
#include "platform/event_loop.h"

namespace qm::browser {

void set_setting_main(platform::EventLoop& loop, BrowserStateHolder& state, std::string args_json) {
  // The text is moved into the step, but state is held by reference and must outlive it. Malformed
  // JSON becomes a discarded value instead of an exception.
  loop.post([&state, args = std::move(args_json)] {
    set_setting(*state.browser_state(), nlohmann::json::parse(args, nullptr, false));
  });
}

void set_site_main(platform::EventLoop& loop, BrowserStateHolder& state, std::string args_json) {
  loop.post([&state, args = std::move(args_json)] {
    set_site(*state.browser_state(), nlohmann::json::parse(args, nullptr, false));
  });
}

}  // namespace qm::browser
