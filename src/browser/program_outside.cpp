/*
 * Implements the browser's outward calls by forwarding each one to a runtime, service or platform
 * object held by reference. The class adds no state of its own and only adapts arguments: paths
 * become strings, a single file becomes a list, and a missing lists version becomes empty text.
 * The referenced objects must therefore outlive it.
 */
#include "browser/program_outside.h"

#include <chrono>

#include "browser/commands/session_cookie.h"
#include "browser/navigation/other_apps.h"
#include "browser/navigation/tab_events.h"
#include "browser/remote/remote_content.h"
#include "config/origin.h"
#include "platform/dialogs.h"
#include "platform/opener.h"
#include "util/http_client.h"

namespace qm::browser {

void ProgramOutside::open_browser_window_gated(const std::optional<std::string>& url,
                                               bool is_private) {
  // The gate takes the private flag before the URL, the reverse of this method's own order.
  gate_.open_browser_window_gated(app_, is_private, url);
}

void ProgramOutside::show_browser_gated() {
  gate_.show_browser_gated(app_);
}

void ProgramOutside::request_open_url(const std::string& url) {
  runtime_.request_open_url(app_, url);
}

void ProgramOutside::open_local_file_gated(const std::filesystem::path& path) {
  // The gate's opener takes a list of paths, so the one path is passed as a list of one.
  gate_.open_local_file_gated(app_, {path.string()});
}

void ProgramOutside::open_file_from_browser(const std::filesystem::path& path) {
  docs_.open_file_from_browser(app_, path.string());
}

void ProgramOutside::ask_open_external(const util::Url& url) {
  // The `browser::` qualifier is needed here and in the methods below: inside the class the bare
  // name finds the member, which hides the free function of the same name.
  browser::ask_open_external(
      app_.platform.dialogs, url,
      [this](const util::Url& u) { return shell_.open_url_external(u); },
      asking_window(app_.platform.windows));
}

void ProgramOutside::open_in_default_browser(const std::string& url) {
  browser::open_in_default_browser(app_.platform.opener, url);
}

std::string ProgramOutside::lists_version() {
  // Without a version the caller gets an empty string, as the interface has no way to say "none".
  return shields_.lists_version().value_or(std::string());
}

std::optional<std::string> ProgramOutside::session_cookie_header() {
  return browser::session_cookie_header(app_.platform.loop, app_.platform.windows,
                                        config::service_origin(), std::chrono::seconds(10));
}

// Blocks on the caller's worker; a report that cannot be sent is dropped.
void ProgramOutside::send_site_report(const std::string& body,
                                      const std::optional<std::string>& cookie) {
  auto client = util::http_client();
  if (!client) return;
  browser::send_site_report(*client, config::service_origin(), body, cookie);
}

}  // namespace qm::browser
