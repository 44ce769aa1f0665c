#pragma once

#include <functional>
#include <string>

namespace qm::core {
struct App;
}

namespace qm::browser {

// What start-up, launch links and the window events need from the built-in browser, its
// language sync and its self-test. UI thread.
class BrowserRuntime {
 public:
  virtual ~BrowserRuntime() = default;
  // The browser setting "open at login".
  virtual bool open_at_login(core::App& app) = 0;
  // Starts the self-test with the text of its plan file; false when the text is not
  // JSON (nothing starts). JSON that is no object runs only the report's steps.
  virtual bool start_selftest(core::App& app, const std::string& plan_text) = 0;
  // Starts the language-sync thread; false when it cannot be spawned.
  virtual bool start_lang_sync(core::App& app) = 0;
  // Runs `then` once a tab's first page has loaded and has had a moment to draw; never when no
  // tab loads one.
  virtual void after_front_page(core::App& app, std::function<void()> then) = 0;
  // A "quillmk://" link: opens the internal page it names; other links are passed over.
  virtual void open_internal_link(core::App& app, const std::string& link) = 0;
  // A web page for a browser tab, through the session gate.
  virtual void request_open_url(core::App& app, const std::string& url) = 0;
  // Window events of browser windows; other labels are passed over.
  virtual void layout_browser_window(const std::string& label) = 0;
  virtual void on_browser_window_destroyed(core::App& app, const std::string& label) = 0;
  virtual void on_browser_window_focused(core::App& app, const std::string& label,
                                         bool focused) = 0;
};

// The browser before it exists: default settings (not opened at login), no windows (so no page
// in front), links passed over. The self-test accepts any JSON text and runs nothing.
class PlaceholderBrowserRuntime : public BrowserRuntime {
 public:
  bool open_at_login(core::App&) override { return false; }
  bool start_selftest(core::App& app, const std::string& plan_text) override;
  bool start_lang_sync(core::App&) override { return true; }
  void after_front_page(core::App&, std::function<void()>) override {}
  void open_internal_link(core::App&, const std::string&) override {}
  void request_open_url(core::App&, const std::string&) override {}
  void layout_browser_window(const std::string&) override {}
  void on_browser_window_destroyed(core::App&, const std::string&) override {}
  void on_browser_window_focused(core::App&, const std::string&, bool) override {}
};

}  // namespace qm::browser
