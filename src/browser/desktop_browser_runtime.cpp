/*
 * Connects the program to the desktop browser: outside requests enter here, and the work is done
 * on one BrowserUi that is made on first use and shared by the methods. Requests to open an
 * address go to the session gate first, while the methods ending in _main take an allowed flag and
 * either open the browser or show the sign-in. Window events keep the browser's records, private
 * downloads and language in step.
 */
#include "browser/desktop_browser_runtime.h"
#include "browser/windows/layout.h"

#include <algorithm>

#include "browser/downloads/download_list.h"
#include "browser/lang/lang_sync.h"
#include "browser/opening/browser_windows.h"
#include "browser/pages/internal_pages.h"
#include "browser/selftest/selftest_step_main.h"
#include "browser/selftest/selftest_thread.h"
#include "browser/state/browser_state.h"
#include "browser/tabs/background_loads.h"
#include "browser/windows/window_bookkeeping.h"
#include "core/window_labels.h"
#include "platform/event_loop.h"
#include "platform/window.h"

namespace qm::browser {

std::string internal_link_name(const std::string& link) {
  const auto at = link.find("://");
  return at == std::string::npos ? std::string() : link.substr(at + 3);
}

DesktopBrowserRuntime::DesktopBrowserRuntime(core::App& app, BrowserStateHolder& state,
                                             offline::OfflineRuntime& gate, BrowserOutside& outside,
                                             TabEventSink& tab_events, BrowserMenuBars& menus,
                                             std::shared_ptr<LangSync> lang,
                                             std::shared_ptr<BrowserShields> shields)
    : app_(app),
      state_(state),
      gate_(gate),
      outside_(outside),
      tab_events_(tab_events),
      menus_(menus),
      lang_(std::move(lang)),
      shields_(std::move(shields)) {}

BrowserUi& DesktopBrowserRuntime::ui() {
  // Threads racing for the first call get the same object, and the others wait until it is
  // complete. If making it throws, the next call tries again.
  std::call_once(ui_made_, [this] {
    ui_.emplace(
        BrowserUi{app_, *state_.browser_state(), gate_, outside_, tab_events_, menus_, shields_});
  });
  return *ui_;
}

bool DesktopBrowserRuntime::open_at_login(core::App&) {
  // The lock is a temporary that lasts until the flag has been read.
  return ui().browser.settings.lock()->open_at_login;
}

bool DesktopBrowserRuntime::start_selftest(core::App& app, const std::string& plan_text) {
  return selftest::start_browser_selftest(
      app, plan_text,
      [this, hosts = selftest::program_soak_hosts()](selftest::Step step, const std::string& args) {
        // The browser driver is made at the first step and kept for the later ones.
        // selftest_links_ is dereferenced here, so it must be set before a step runs.
        if (!selftest_browser_) {
          selftest_browser_ =
              std::make_unique<selftest::UiSelftestBrowser>(ui(), *this, *selftest_links_);
        }
        return selftest::run_selftest_step(*selftest_browser_, hosts, step, args);
      });
}

void DesktopBrowserRuntime::open_internal_link(core::App& app, const std::string& link) {
  // A link whose name has no internal page is ignored.
  if (auto url = internal_page_url(internal_link_name(link))) request_open_url(app, *url);
}

void DesktopBrowserRuntime::request_open_url(core::App& app, const std::string& url) {
  // On the UI thread the gate is called before this returns; from other threads the call is only
  // posted, with its own copy of the url. This runtime and app must outlive the posted step.
  if (app.platform.loop.is_ui_thread()) {
    gate_.open_url_in_browser_gated(app, url);
    return;
  }
  app.platform.loop.post([this, &app, url] { gate_.open_url_in_browser_gated(app, url); });
}

void DesktopBrowserRuntime::layout_browser_window(const std::string& label) {
  browser::layout_browser_window(ui(), label);
}

void DesktopBrowserRuntime::on_browser_window_destroyed(core::App&, const std::string& label) {
  // Windows of other kinds report here too, and their labels must not reach the browser's records.
  if (!label.starts_with(core::kBrowserWindowPrefix)) return;
  bool was_private = false;
  {
    // Privacy is read before the window is forgotten, because afterwards its record may no longer
    // tell. The inner block releases the lock before the calls below, which work on the same
    // browser.
    auto windows = ui().browser.windows.lock();
    const auto it = windows->find(label);
    was_private = it != windows->end() && it->second.is_private;
  }
  forget_browser_window(ui().browser, label);
  // Nothing a private window downloaded stays listed once it is gone.
  if (was_private) drop_private_downloads(ui().browser);
}

void DesktopBrowserRuntime::on_browser_window_focused(core::App&, const std::string& label,
                                                      bool focused) {
  // The browser's record exists once one of its windows is focused.
  if (!focused || !label.starts_with(core::kBrowserWindowPrefix)) return;
  // Called for its side effect: it makes the BrowserUi if nothing has needed it yet.
  ui();
  if (lang_) lang_->start_adopt_lang_cookie();
}

void DesktopBrowserRuntime::after_front_page(core::App&, std::function<void()> then) {
  after_first_page(ui(), std::move(then));
}

bool DesktopBrowserRuntime::start_lang_sync(core::App&) {
  // Without a language sync there is nothing to start, and that counts as success.
  return !lang_ || lang_->start_lang_sync();
}

void DesktopBrowserRuntime::open_browser_window_main(bool allowed, bool private_window,
                                                     const std::optional<std::string>& url) {
  // The refusal returns before ui(), so a person who is not allowed in does not cause the
  // BrowserUi to be made.
  if (!allowed) return outside_.open_signin();
  open_browser_window(ui(), private_window, url);
}

void DesktopBrowserRuntime::open_url_in_browser_main(bool allowed, const std::string& url) {
  if (!allowed) return outside_.open_signin();
  open_url_in_browser(ui(), url);
}

void DesktopBrowserRuntime::open_file_in_browser_main(bool allowed, const std::string& path) {
  if (!allowed) return outside_.open_signin();
  // No tab is named for the file, unlike in UiChromeHost::open_file_target, where the caller may
  // pass one.
  open_local_file_in_browser(ui(), path, std::nullopt);
}

void DesktopBrowserRuntime::show_browser_main(bool allowed) {
  if (!allowed) return outside_.open_signin();
  show_browser(ui());
}

}  // namespace qm::browser
