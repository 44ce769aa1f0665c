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

PageOpActions page_op_actions(core::App& app, services::Notices& notices,
                              std::function<BrowserUi&()> ui, PageOpLinks& links) {
  platform::Platform& p = app.platform;
  PageOpActions a;
  a.post_ui = [&p](std::function<void()> step) {
    p.loop.post(std::move(step));
    return util::Status();
  };
  a.open_newtab_main = [ui](const std::string& window, const std::string& tab,
                            const std::string& url, bool new_tab) {
    BrowserUi& u = ui();
    if (new_tab) {
      (void)create_tab(u, window, url, true);
      return;
    }
    if (auto parsed = util::Url::parse(url); parsed && internal_page_of_url(*parsed))
      u.browser.internal_page_tabs.lock()->insert(tab);
    start_tab_navigation(u.browser, tab, url);
    if (platform::WebView* view = u.app.platform.windows.web_view(tab)) view->navigate(url);
  };
  a.ask_open_external = [&p, &links](const util::Url& url) {
    p.loop.post([&links, url] { links.ask_open_external(url); });
  };
  // The op waits on its worker; the dialog runs on the UI thread.
  a.choose_files = [&p](const platform::OpenFileRequest& request) {
    auto chosen = std::make_shared<std::promise<std::vector<std::string>>>();
    auto answer = chosen->get_future();
    p.loop.post([&p, request, chosen] {
      p.dialogs.open_files(request,
                           [chosen](std::vector<std::string> paths) { chosen->set_value(paths); });
    });
    return answer.get();
  };
  a.clear_website_data = clear_site_data_action(p.web, p.loop, config::service_origin());
  a.set_default_browser = [&p] { set_default_browser(p.opener); };
  a.open_file = [&p](const std::string& path) { (void)p.opener.open_file(path); };
  a.reveal_file = [&p](const std::string& path) { (void)p.opener.reveal_file(path); };
  // The ops run on the blocking pool, so the requests wait there.
  a.fetch_newtab = [ui] { return newtab_content_task(ui().browser.env.service_origin); };
  a.fetch_source = [](const std::string& url) -> util::Result<std::string> {
    auto client = util::http_client();
    if (!client) return util::fail(client.error());
    return fetch_page_source(*client, url);
  };
  a.lists_version = [&links] { return links.lists_version(); };
  a.import_done_main = [&links](const std::vector<std::string>& urls) {
    links.import_done_main(urls);
  };
  // A retry sends the cookies the store shared with the normal tabs (the main window's) holds
  // for the file's own URL.
  a.start_download_retry = [&app, &notices, ui](const std::string& id) {
    BrowserUi& u = ui();
    RetryEnv env;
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
    env.notify = [&app, &notices](const std::string& title, const std::string& body) {
      notices.show(app, title, body);
    };
    return start_download_retry(app.pool, u.browser, std::move(env), id);
  };
  return a;
}

}  // namespace qm::browser
