#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "browser/api/browser_runtime.h"
#include "browser/selftest/ui_selftest_browser.h"
#include "browser/state/browser_ui.h"
#include "offline/api/offline_runtime.h"

namespace qm::browser {

class BrowserStateHolder;
class LangSync;

// The browser with its windows and tabs, as start-up, the shell, the session gate and the window
// events reach it. Its windows and tabs are built on the first call that needs them (which
// reads the browser folder). UI thread, except request_open_url.
class DesktopBrowserRuntime final : public PlaceholderBrowserRuntime,
                                    public offline::GatedBrowserActions {
 public:
  // `outside`, `tab_events` and `menus` go to the windows and tabs; a refused opener shows the
  // sign-in through `outside`. `lang`, when given, starts at start-up and checks the language
  // cookie on each focus.
  DesktopBrowserRuntime(
      core::App& app, BrowserStateHolder& state, offline::OfflineRuntime& gate,
      BrowserOutside& outside, TabEventSink& tab_events, BrowserMenuBars& menus,
      std::shared_ptr<LangSync> lang = nullptr,
      std::shared_ptr<BrowserShields> shields = std::make_shared<BrowserShields>());

  // The windows and tabs, made on the first call from any thread.
  BrowserUi& ui();

  bool open_at_login(core::App& app) override;
  // The self-test's steps run on the UI thread against these windows and tabs, reaching the
  // shell through `links` (set before start-up).
  void set_selftest_links(selftest::SelftestLinks& links) { selftest_links_ = &links; }
  bool start_selftest(core::App& app, const std::string& plan_text) override;
  // Opens the page a "quillmk://" link names, through the session gate; other text opens
  // nothing.
  void open_internal_link(core::App& app, const std::string& link) override;
  // Any thread: the gated open runs on the UI thread.
  void request_open_url(core::App& app, const std::string& url) override;
  void layout_browser_window(const std::string& label) override;
  void on_browser_window_destroyed(core::App& app, const std::string& label) override;
  void on_browser_window_focused(core::App& app, const std::string& label, bool focused) override;
  bool start_lang_sync(core::App& app) override;
  void after_front_page(core::App& app, std::function<void()> then) override;

  void open_browser_window_main(bool allowed, bool private_window,
                                const std::optional<std::string>& url) override;
  void open_url_in_browser_main(bool allowed, const std::string& url) override;
  void open_file_in_browser_main(bool allowed, const std::string& path) override;
  void show_browser_main(bool allowed) override;

 private:
  core::App& app_;
  BrowserStateHolder& state_;
  offline::OfflineRuntime& gate_;
  BrowserOutside& outside_;
  TabEventSink& tab_events_;
  BrowserMenuBars& menus_;
  std::shared_ptr<LangSync> lang_;
  std::shared_ptr<BrowserShields> shields_;
  std::once_flag ui_made_;
  std::optional<BrowserUi> ui_;
  selftest::UnavailableSelftestLinks no_selftest_links_;
  selftest::SelftestLinks* selftest_links_ = &no_selftest_links_;
  // Made by the first step, on the UI thread.
  std::unique_ptr<selftest::UiSelftestBrowser> selftest_browser_;
};

// The text after the first "://" of a link, empty when it has none.
std::string internal_link_name(const std::string& link);

}  // namespace qm::browser
