/*
 * Builds the set of callbacks through which the browser's commands reach the app, the documents
 * and the network. It takes the set that gated_browser_links returns and assigns six more links
 * over it, each a short forward to a runtime or a free function. The lambdas keep references, not
 * copies, so the app, runtime, documents and shell must outlive the returned value and its copies.
 */
#include "browser/program_links.h"

#include <chrono>

#include "browser/commands/gated_links.h"
#include "browser/commands/session_cookie.h"
#include "browser/navigation/other_apps.h"
#include "browser/navigation/tab_events.h"
#include "browser/opening/browser_windows.h"
#include "browser/remote/remote_content.h"
#include "config/origin.h"
#include "platform/dialogs.h"
#include "platform/opener.h"
#include "util/http_client.h"

namespace qm::browser {

BrowserLinks program_links(core::App& app, offline::OfflineRuntime& gate,
                           DesktopBrowserRuntime& runtime, docs::DocsRuntime& docs,
                           BrowserShellActions& shell) {
  BrowserLinks links = gated_browser_links(app, gate, runtime);
  // Capturing `p` by reference binds to app.platform itself, so the lambdas stay valid after this
  // function returns, for as long as `app` lives.
  platform::Platform& p = app.platform;
  // The window that asks is looked up when the link is called, not when it is wired.
  links.ask_open_external = [&app, &shell](const util::Url& url) {
    ask_open_external(
        app.platform.dialogs, url,
        [&shell](const util::Url& u) { return shell.open_url_external(u); },
        asking_window(app.platform.windows));
  };
  links.open_file_target = [&runtime](const std::filesystem::path& path,
                                      const std::optional<std::string>& tab) {
    open_file_target(runtime.ui(), path.string(), tab);
  };
  links.open_in_default_browser = [&p](const std::string& url) {
    open_in_default_browser(p.opener, url);
  };
  links.open_file_from_browser = [&app, &docs](const std::filesystem::path& path) {
    docs.open_file_from_browser(app, path.string());
  };
  links.session_cookie_header = [&p] {
    return session_cookie_header(p.loop, p.windows, config::service_origin(),
                                 std::chrono::seconds(10));
  };
  // Blocks on the caller's worker; a report that cannot be sent is dropped.
  links.send_site_report = [](const std::string& body, const std::optional<std::string>& cookie) {
    // Asked for on each report, so a client that could not be made once does not stop later
    // reports.
    auto client = util::http_client();
    if (!client) return;
    send_site_report(*client, config::service_origin(), body, cookie);
  };
  return links;
}

}  // namespace qm::browser
