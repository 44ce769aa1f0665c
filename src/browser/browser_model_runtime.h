#pragma once

#include "browser/api/browser_runtime.h"

namespace qm::browser {

class BrowserStateHolder;

// The browser as far as it is built: its settings answer "open at login"; the rest is still
// the placeholder's.
class BrowserModelRuntime final : public PlaceholderBrowserRuntime {
 public:
  explicit BrowserModelRuntime(BrowserStateHolder& state) : state_(state) {}
  bool open_at_login(core::App& app) override;

 private:
  BrowserStateHolder& state_;
};

}  // namespace qm::browser
