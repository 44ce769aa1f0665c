/*
 * Carries out the page's commands for notifications, printing, the quick window, badges, the
 * ZorvNumber, documents and browser windows. Input is checked first, then the work goes to a
 * window, the shared state or the event loop. Opening a document or browser window is posted to
 * the loop, so null there means the request was queued, not that a window exists.
 */
#include <algorithm>
#include <chrono>

#include "browser/browser_hand_over.h"
#include "docs/document_hand_over.h"
#include "platform/clipboard.h"
#include "platform/event_loop.h"
#include "platform/web_view.h"
#include "platform/window.h"
#include "shell/app_shell_commands.h"
#include "shell/app_windows.h"
#include "shell/badge.h"
#include "shell/notices.h"
#include "shell/shared.h"
#include "shell/url_rules.h"
#include "shell/zorv_number.h"
#include "util/unicode_space.h"

namespace qm::shell {
namespace {

constexpr std::size_t kMaxDocumentNameBytes = 512;
constexpr std::size_t kMinBrowserUrlBytes = 8;
constexpr std::size_t kMaxBrowserUrlBytes = 4095;

// The quick window may not exist, in which case there is nothing to hide.
void hide_quick_window(App& app) {
  if (platform::Window* quick = app.platform.windows.window("quick")) quick->hide();
}

}  // namespace

AppShellCommands::AppShellCommands(App& app, HandOvers hand_overs)
    : app_(app), hand_overs_(hand_overs) {}

docs::DocumentHandOver& AppShellCommands::documents() {
  // Built on the first call and kept until the process ends, so a posted task can hold a reference
  // to it.
  static docs::NoDocumentHandOver none;
  return hand_overs_.documents ? *hand_overs_.documents : none;
}

browser::BrowserHandOver& AppShellCommands::browser() {
  static browser::NoBrowserHandOver none;
  return hand_overs_.browser ? *hand_overs_.browser : none;
}

Answer AppShellCommands::notify_native(const Caller&, std::uint32_t id, const std::string& title,
                                       const std::string& body,
                                       const std::optional<std::string>& tag) {
  // Refused only when both are blank after trimming; a title alone or a body alone is enough.
  if (util::trim_unicode_space(title).empty() && util::trim_unicode_space(body).empty()) {
    return Answer::error("empty");
  }
  // Without a tag, or with one that gives no route, the notification is still shown and its click
  // callback gets no route.
  std::optional<std::string> route = tag ? route_from_tag(*tag) : std::nullopt;
  // The id goes back to the page unchanged: the page keeps it unique across its loads.
  show_notification(app_, title, body, notify_click_callback(id, std::move(route)));
  return Answer::null();
}

Answer AppShellCommands::print_page(const Caller& caller) {
  // Looked up by the caller's label, so the page that asked is the one printed.
  platform::WebView* view = app_.platform.windows.web_view(caller.webview_label);
  if (!view) return Answer::error("The page to print is gone.");
  view->print_interactive();
  return Answer::null();
}

Answer AppShellCommands::hide_quick(const Caller&) {
  hide_quick_window(app_);
  return Answer::null();
}

Answer AppShellCommands::open_in_main(const Caller&, const std::string& path) {
  // The route is worked out before any window is touched: an invalid path leaves the quick window
  // as it was.
  const auto route = route_from_app_path(path);
  if (!route) return Answer::error("invalid path");
  hide_quick_window(app_);
  navigate_main(app_, *route);
  return Answer::null();
}

Answer AppShellCommands::set_badge_part(const Caller&, const std::string& source,
                                        std::uint32_t count) {
  // Capped before it is stored, so the shared counts set here stay within kMaxBadgeCount.
  const std::uint32_t capped = std::min(count, kMaxBadgeCount);
  if (source == "chat") {
    app_.shared.badge_chat = capped;
  } else if (source == "mail") {
    app_.shared.badge_mail = capped;
  } else {
    // Returns before update_badge(), with both counts unchanged.
    return Answer::error("unknown source");
  }
  update_badge(app_);
  return Answer::null();
}

Answer AppShellCommands::set_badge_count(const Caller&, std::uint32_t count) {
  // Sets the chat count only; a mail count set through set_badge_part() stays.
  app_.shared.badge_chat = std::min(count, kMaxBadgeCount);
  update_badge(app_);
  return Answer::null();
}

Answer AppShellCommands::report_zorv_number(const Caller&, const std::string& display) {
  // Comes before the text is looked at, so an unrequested report can neither change the clipboard
  // nor show a notice.
  if (!take_zorv_request(app_.shared, std::chrono::steady_clock::now())) {
    return Answer::error("not requested");
  }
  const std::string number(util::trim_unicode_space(display));
  // The user is told by a notice, and the page still gets null because its report was handled.
  if (!zorv_number_acceptable(number)) {
    show_notification(app_, "ZorvNumber unavailable",
                      "Sign in to Quillmark to see your ZorvNumber.", notice_click_show_main());
    return Answer::null();
  }
  app_.platform.clipboard.set_text(number);
  show_notification(app_, "ZorvNumber copied", number + " is on the clipboard.",
                    notice_click_show_main());
  return Answer::null();
}

Answer AppShellCommands::open_document(const Caller&, const std::string& kind,
                                       const std::string& id, const std::string& name) {
  // Counts bytes, not characters: 256 two-byte letters make 512 and pass, one more is refused.
  if (name.size() > kMaxDocumentNameBytes) return Answer::error("invalid name");
  // Posted, so that the page's call returns before a window is made.
  app_.platform.loop.post(
      [&docs = documents(), kind, id, name] { docs.open_document_main(kind, id, name); });
  return Answer::null();
}

Answer AppShellCommands::open_browser(const Caller&, std::optional<bool> private_window,
                                      const std::optional<std::string>& url) {
  std::optional<std::string> kept;
  if (url && url->size() >= kMinBrowserUrlBytes && url->size() <= kMaxBrowserUrlBytes &&
      url->starts_with("https://")) {
    kept = url;
  }
  // The task runs after this call has returned, so it owns copies of the arguments; the hand-over
  // is held by reference and must still exist then.
  app_.platform.loop.post(
      [&b = browser(), private_window, kept] { b.open_browser_main(private_window, kept); });
  return Answer::null();
}

}  // namespace qm::shell
