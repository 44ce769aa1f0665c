#pragma once

#include <string>

#include "browser/commands/browser_commands.h"
#include "browser/commands/ui_wait.h"
#include "browser/pageops/page_ops.h"

namespace qm::platform {
class EventLoop;
}

namespace qm::browser {

class BrowserStateHolder;
class ChromeOps;

// The two browser commands: the caller check, then the chrome op's row on its thread (the
// commands run on the blocking pool, never on the UI thread: a UI row is posted there with a
// bounded wait, a worker row runs on the calling worker), and the internal pages' ops after the
// page-op table's check.
class BrowserCommandBodies final : public BrowserCommands {
 public:
  BrowserCommandBodies(BrowserStateHolder& state, platform::EventLoop& loop, ChromeOps& chrome,
                       PageOps& pages, UiWaiter::Options wait = {});

  core::Answer browser_chrome(const core::Caller& caller, const std::string& op,
                              const std::string& args_json) override;
  core::Answer browser_page(const core::Caller& caller, const std::string& op,
                            const std::string& args_json) override;

 private:
  BrowserStateHolder& state_;
  ChromeOps& chrome_;
  PageOps& pages_;
  UiWaiter waiter_;
};

}  // namespace qm::browser
