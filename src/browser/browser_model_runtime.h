#pragma once

#include <memory>

#include "browser/api/browser_runtime.h"

namespace qm::browser {

class BrowserStateHolder;
class LangSync;

// The browser as far as it is built: its settings answer "open at login", the language sync
// starts and each focused browser window checks the language cookie; the rest is still the
// placeholder's.
class BrowserModelRuntime final : public PlaceholderBrowserRuntime {
 public:
  explicit BrowserModelRuntime(BrowserStateHolder& state, std::shared_ptr<LangSync> lang = nullptr)
      : state_(state), lang_(std::move(lang)) {}
  bool open_at_login(core::App& app) override;
  bool start_lang_sync(core::App& app) override;
  void on_browser_window_focused(core::App& app, const std::string& label, bool focused) override;

 private:
  BrowserStateHolder& state_;
  std::shared_ptr<LangSync> lang_;
};

}  // namespace qm::browser
