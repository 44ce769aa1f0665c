/*
 * Builds the functions through which internal pages' operations reach tabs, dialogs, website data
 * and the system opener. Posted steps and both dialogs go through the platform's loop, and
 * choose_files also blocks its caller until the dialog answers. The functions keep references to
 * the app and its platform, which must outlive them; `ui` is asked for the browser only when a
 * page is opened.
 */
#include "app/page_op_wiring.h"

#include <future>
#include <memory>
#include <utility>

#include "browser/navigation/other_apps.h"
#include "browser/pageops/clear_site_data.h"
#include "browser/pages/internal_pages.h"
#include "browser/state/browser.h"
#include "browser/tabs/tabs.h"
#include "config/origin.h"
#include "platform/dialogs.h"
#include "platform/event_loop.h"
#include "platform/opener.h"
#include "platform/window.h"
#include "shell/windows/open_external.h"

namespace qm::app {

browser::PageOpActions page_op_actions(shell::ShellApp& app,
                                       std::function<browser::BrowserUi&()> ui) {
  platform::Platform& p = app.platform;
  browser::PageOpActions a;
  a.post_ui = [&p](std::function<void()> step) {
    p.loop.post(std::move(step));
    // Success here means the step was queued; it says nothing of how the step ends.
    return util::Status();
  };
  a.open_newtab_main = [ui](const std::string& window, const std::string& tab,
                            const std::string& url, bool new_tab) {
    browser::BrowserUi& u = ui();
    // A new tab is made in `window` and `tab` goes unused; otherwise `tab` itself is navigated.
    if (new_tab) {
      (void)browser::create_tab(u, window, url, true);
      return;
    }
    // The tab is marked before its navigation starts, so a lookup made during the navigation
    // already finds it. A URL that does not parse is navigated without a mark.
    if (auto parsed = util::Url::parse(url); parsed && browser::internal_page_of_url(*parsed))
      u.browser.internal_page_tabs.lock()->insert(tab);
    browser::start_tab_navigation(u.browser, tab, url);
    if (platform::WebView* view = u.app.platform.windows.web_view(tab)) view->navigate(url);
  };
  a.ask_open_external = [&app](const util::Url& url) {
    // The closure copies `url`, since the caller's reference may be gone when the loop gets to it.
    app.platform.loop.post([&app, url] {
      browser::ask_open_external(app.platform.dialogs, url,
                                 [&app](const util::Url& u) { shell::open_url_external(app, u); });
    });
  };
  // The op waits on its worker; the dialog runs on the UI thread.
  a.choose_files = [&p](const platform::OpenFileRequest& request) {
    // A promise cannot be copied, so both closures share it by pointer, which keeps it alive until
    // the dialog's answer.
    auto chosen = std::make_shared<std::promise<std::vector<std::string>>>();
    auto answer = chosen->get_future();
    p.loop.post([&p, request, chosen] {
      p.dialogs.open_files(request,
                           [chosen](std::vector<std::string> paths) { chosen->set_value(paths); });
    });
    // Must not run on the UI thread: it would wait for a step that only that thread can run.
    return answer.get();
  };
  a.clear_website_data = browser::clear_site_data_action(p.web, p.loop, config::service_origin());
  a.set_default_browser = [&p] { browser::set_default_browser(p.opener); };
  a.open_file = [&p](const std::string& path) { (void)p.opener.open_file(path); };
  a.reveal_file = [&p](const std::string& path) { (void)p.opener.reveal_file(path); };
  return a;
}

}  // namespace qm::app
