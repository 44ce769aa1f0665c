#pragma once

#include <string>

#include "core/commands/invocation.h"

namespace qm::browser {

// The browser's two commands. Both run as tasks on the worker pool and may wait (the chrome
// operations wait up to 10 s for the UI thread); each makes its own caller check.
class BrowserCommands {
 public:
  virtual ~BrowserCommands() = default;
  // `args_json` is the JSON text of `args`, "null" when it was missing or null.
  virtual core::Answer browser_chrome(const core::Caller& caller, const std::string& op,
                                      const std::string& args_json) = 0;
  virtual core::Answer browser_page(const core::Caller& caller, const std::string& op,
                                    const std::string& args_json) = 0;
};

// Stands in until the browser is built.
class UnavailableBrowserCommands : public BrowserCommands {
 public:
  core::Answer browser_chrome(const core::Caller&, const std::string&,
                              const std::string&) override {
    return core::Answer::error(core::kUnavailable);
  }
  core::Answer browser_page(const core::Caller&, const std::string&, const std::string&) override {
    return core::Answer::error(core::kUnavailable);
  }
};

}  // namespace qm::browser
