#pragma once

#include <string>

#include "shell/invocation.h"

namespace qm::browser {

// The browser's two commands. Both run as tasks on the worker pool and may wait (the chrome
// operations wait up to 10 s for the UI thread); each makes its own caller check.
class BrowserCommands {
 public:
  virtual ~BrowserCommands() = default;
  // `args_json` is the JSON text of `args`, "null" when it was missing or null.
  virtual shell::Answer browser_chrome(const shell::Caller& caller, const std::string& op,
                                       const std::string& args_json) = 0;
  virtual shell::Answer browser_page(const shell::Caller& caller, const std::string& op,
                                     const std::string& args_json) = 0;
};

// Stands in until the browser is built.
class UnavailableBrowserCommands : public BrowserCommands {
 public:
  shell::Answer browser_chrome(const shell::Caller&, const std::string&,
                               const std::string&) override {
    return shell::Answer::error(shell::kUnavailable);
  }
  shell::Answer browser_page(const shell::Caller&, const std::string&,
                             const std::string&) override {
    return shell::Answer::error(shell::kUnavailable);
  }
};

}  // namespace qm::browser
