/*
 * Carries out the page ops' effects on the real program: tabs, dialogs, downloads, site data and
 * the default browser. Ops call it from worker threads, so work that needs the UI thread is posted
 * to the event loop, except in the functions ending in `_main`, which act directly. Posted steps
 * capture the program's objects by reference, so these must outlive the loop's queue.
 */
#include "browser/pageops/page_op_actions.h"

#include <future>
#include <memory>
#include <utility>

#include "browser/downloads/download_retry.h"
#include "browser/downloads/refresh_pages.h"
#include "browser/downloads/store_cookies.h"
#include "browser/model/browser.h"
#include "browser/navigation/other_apps.h"
#include "browser/pageops/clear_site_data.h"
#include "browser/pages/internal_pages.h"
#include "browser/remote/remote_content.h"
#include "browser/tabs/tabs.h"
#include "config/origin.h"
#include "core/window_labels.h"
#include "platform/dialogs.h"
#include "platform/event_loop.h"
#include "platform/opener.h"
#include "platform/window.h"
#include "services/notices/notices.h"
#include "util/http_client.h"

namespace qm::browser {

ProgramPageOpHost::ProgramPageOpHost(core::App& app, services::Notices& notices,
                                     std::function<BrowserUi&()> ui, PageOpLinks& links)
    : app_(app),
      notices_(notices),
      ui_(std::move(ui)),
      links_(links),
      clear_(
          clear_site_data_action(app.platform.web, app.platform.loop, config::service_origin())) {}

// Posting reports no failure here, so callers that check the status always see success.
util::Status ProgramPageOpHost::post_ui(std::function<void()> step) {
  app_.platform.loop.post(std::move(step));
  return util::Status();
}

void ProgramPageOpHost::open_newtab_main(const std::string& window, const std::string& tab,
                                         const std::string& url, bool new_tab) {
  BrowserUi& u = ui_();
  if (new_tab) {
    (void)create_tab(u, window, url, true);
    return;
  }
  // The tab is marked as an internal page before its navigation starts. The lock is a temporary,
  // released before start_tab_navigation runs.
  if (auto parsed = util::Url::parse(url); parsed && internal_page_of_url(*parsed))
    u.browser.internal_page_tabs.lock()->insert(tab);
  start_tab_navigation(u.browser, tab, url);
  // The record is updated even when the tab has no web view; then nothing loads.
  if (platform::WebView* view = u.app.platform.windows.web_view(tab)) view->navigate(url);
}

void ProgramPageOpHost::ask_open_external(const util::Url& url) {
  app_.platform.loop.post([&links = links_, url] { links.ask_open_external(url); });
}

// The op waits on its worker; the dialog runs on the UI thread.
std::vector<std::string> ProgramPageOpHost::choose_files(const platform::OpenFileRequest& request) {
  // Shared because a promise cannot be copied, while a callback kept in a std::function must be.
  // The dialog must call back at most once, since a second set_value throws.
  auto chosen = std::make_shared<std::promise<std::vector<std::string>>>();
  auto answer = chosen->get_future();
  platform::Platform& p = app_.platform;
  p.loop.post([&p, request, chosen] {
    p.dialogs.open_files(request,
                         [chosen](std::vector<std::string> paths) { chosen->set_value(paths); });
  });
  // Blocks with no time limit until the dialog answers. On the UI thread this would never return,
  // as the posted step could not run. If the callback is destroyed uncalled, get throws instead.
  return answer.get();
}

void ProgramPageOpHost::clear_website_data(const std::string& tab, bool is_private,
                                           std::function<void()> done) {
  clear_(tab, is_private, std::move(done));
}

// The ops run on the blocking pool, so the requests wait there.
NewtabBodies ProgramPageOpHost::fetch_newtab() {
  return newtab_content_task(ui_().browser.env.service_origin);
}

util::Result<std::string> ProgramPageOpHost::fetch_source(const std::string& url) {
  auto client = util::http_client();
  if (!client) return util::fail(client.error());
  return fetch_page_source(*client, url);
}

void ProgramPageOpHost::set_default_browser() {
  // The qualifier picks the free function; the bare name would find this member.
  browser::set_default_browser(app_.platform.opener);
}

std::string ProgramPageOpHost::lists_version() {
  return links_.lists_version();
}

void ProgramPageOpHost::import_done_main(const std::vector<std::string>& urls) {
  links_.import_done_main(urls);
}

void ProgramPageOpHost::open_file(const std::string& path) {
  (void)app_.platform.opener.open_file(path);
}

void ProgramPageOpHost::reveal_file(const std::string& path) {
  (void)app_.platform.opener.reveal_file(path);
}

// A retry sends the cookies the store shared with the normal tabs (the main window's) holds for
// the file's own URL.
bool ProgramPageOpHost::start_download_retry(const std::string& id) {
  BrowserUi& u = ui_();
  core::App& app = app_;
  RetryEnv env;
  // The main window's view is looked up when the callback runs, not now, so no view pointer is
  // kept across threads.
  env.cookie_header = store_cookie_header(app.platform.loop, [&app] {
    return app.platform.windows.web_view(std::string(core::kMainWindow));
  });
  // The retry's thread reaches the windows only through the UI thread.
  env.refresh_pages = [&app, &u] {
    app.platform.loop.post([&u] {
      refresh_downloads_pages(u.browser, [&u](const std::string& tab, const std::string& script) {
        eval_in_tab(u, tab, script);
      });
    });
  };
  // Unlike the page refresh, this is called directly on whichever thread reports.
  env.notify = [&app, &notices = notices_](const std::string& title, const std::string& body) {
    notices.show(app, title, body);
  };
  // The callbacks capture the app, UI and notices rather than this host. On false,
  // op_download_retry sets the claimed entry to "failed".
  return browser::start_download_retry(app.pool, u.browser, std::move(env), id);
}

}  // namespace qm::browser
