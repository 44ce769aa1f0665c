#pragma once

#include <functional>
#include <string>

#include "browser/commands/browser_commands.h"
#include "browser/commands/browser_links.h"
#include "browser/commands/page_ops.h"
#include "browser/commands/ui_wait.h"

namespace qm::platform {
class EventLoop;
}

namespace qm::browser {

class BrowserStateHolder;

// The chrome operation dispatcher, run on the UI thread for one window.
using ChromeDispatch = std::function<core::Answer(const std::string& window, const std::string& op,
                                                  const std::string& args_json)>;

// The two browser commands: the caller check, then "suggest" on the calling worker (the
// commands run on the blocking pool, never on the UI thread), every other chrome op on the UI
// thread with a bounded wait, and the internal pages' ops after the op table.
class BrowserCommandBodies final : public BrowserCommands {
 public:
  BrowserCommandBodies(BrowserStateHolder& state, platform::EventLoop& loop, ChromeDispatch chrome,
                       PageOps& pages, const BrowserLinks& links, UiWaiter::Options wait = {});

  core::Answer browser_chrome(const core::Caller& caller, const std::string& op,
                              const std::string& args_json) override;
  core::Answer browser_page(const core::Caller& caller, const std::string& op,
                            const std::string& args_json) override;

 private:
  BrowserStateHolder& state_;
  ChromeDispatch chrome_;
  PageOps& pages_;
  const BrowserLinks& links_;
  UiWaiter waiter_;
};

}  // namespace qm::browser
