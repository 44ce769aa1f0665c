/*
 * Carries out the page's requests for notices, printing, the quick window, badges, the ZorvNumber,
 * documents and browser windows. Bad input is mostly answered with an error before anything
 * changes. Notices, badge counts and windows are reached through the shared ShellApp, while
 * documents and browser windows go to a hand-over by way of the event loop, so their failures do
 * not reach the page.
 */
#include <algorithm>
#include <chrono>

#include "browser/api/browser_hand_over.h"
#include "core/window_labels.h"
#include "docs/api/document_hand_over.h"
#include "platform/clipboard.h"
#include "platform/event_loop.h"
#include "platform/web_view.h"
#include "platform/window.h"
#include "services/notices/notices.h"
#include "shell/commands/app_shell_commands.h"
#include "shell/settings/shared.h"
#include "shell/tray/badge.h"
#include "shell/tray/zorv_number.h"
#include "shell/windows/app_windows.h"
#include "shell/windows/notice_clicks.h"
#include "shell/windows/url_rules.h"
#include "util/unicode_space.h"

namespace qm::shell {
namespace {

constexpr std::size_t kMaxDocumentNameBytes = 512;
constexpr std::size_t kMinBrowserUrlBytes = 8;
constexpr std::size_t kMaxBrowserUrlBytes = 4095;

// The lookup gives null when there is no quick window, and the call then does nothing.
void hide_quick_window(ShellApp& app) {
  if (platform::Window* quick = app.platform.windows.window(core::kQuickWindow)) quick->hide();
}

}  // namespace

AppShellCommands::AppShellCommands(ShellApp& app, HandOvers hand_overs)
    : app_(app), hand_overs_(hand_overs) {}

docs::DocumentHandOver& AppShellCommands::documents() {
  // One object for the whole process, made on first use. It outlives any task posted with a
  // reference to it.
  static docs::NoDocumentHandOver none;
  return hand_overs_.documents ? *hand_overs_.documents : none;
}

browser::BrowserHandOver& AppShellCommands::browser() {
  static browser::NoBrowserHandOver none;
  return hand_overs_.browser ? *hand_overs_.browser : none;
}

core::Answer AppShellCommands::notify_native(const core::Caller&, std::uint32_t id,
                                             const std::string& title, const std::string& body,
                                             const std::optional<std::string>& tag) {
  // Both must be blank for a refusal: title " " with body "Hi" is shown.
  if (util::trim_unicode_space(title).empty() && util::trim_unicode_space(body).empty()) {
    return core::Answer::error("empty");
  }
  // A tag is optional, and one that yields no route does not stop the notice; the callback then
  // just has no route to use.
  std::optional<std::string> route = tag ? route_from_tag(*tag) : std::nullopt;
  // The id goes back to the page unchanged: the page keeps it unique across its loads.
  app_.notices.show(app_, title, body, notify_click_callback(id, std::move(route)));
  return core::Answer::null();
}

core::Answer AppShellCommands::print_page(const core::Caller& caller) {
  // The view can be gone by the time the command runs, so the label is looked up now and the
  // result tested.
  platform::WebView* view = app_.platform.windows.web_view(caller.webview_label);
  if (!view) return core::Answer::error("The page to print is gone.");
  if (auto printed = view->print_interactive(); !printed)
    return core::Answer::error(printed.error());
  return core::Answer::null();
}

core::Answer AppShellCommands::hide_quick(const core::Caller&) {
  hide_quick_window(app_);
  return core::Answer::null();
}

core::Answer AppShellCommands::open_in_main(const core::Caller&, const std::string& path) {
  // Checked first, so that a bad path neither hides the quick window nor brings "main" forward.
  const auto route = route_from_app_path(path);
  if (!route) return core::Answer::error("invalid path");
  hide_quick_window(app_);
  navigate_main(app_, *route);
  return core::Answer::null();
}

core::Answer AppShellCommands::set_badge_part(const core::Caller&, const std::string& source,
                                              std::uint32_t count) {
  // The cap is applied before storing, so neither count can be set above kMaxBadgeCount here.
  const std::uint32_t capped = std::min(count, kMaxBadgeCount);
  if (source == "chat") {
    app_.shared.badge_chat = capped;
  } else if (source == "mail") {
    app_.shared.badge_mail = capped;
  } else {
    // An unknown source leaves both counts and the badge as they are.
    return core::Answer::error("unknown source");
  }
  update_badge(app_);
  return core::Answer::null();
}

core::Answer AppShellCommands::set_badge_count(const core::Caller&, std::uint32_t count) {
  // Replaces the chat count and leaves badge_mail alone, the same as set_badge_part() with "chat".
  app_.shared.badge_chat = std::min(count, kMaxBadgeCount);
  update_badge(app_);
  return core::Answer::null();
}

core::Answer AppShellCommands::report_zorv_number(const core::Caller&, const std::string& display) {
  // Has to stay ahead of the rest: a report nobody asked for must not reach the clipboard or raise
  // a notice.
  if (!take_zorv_request(app_.shared, std::chrono::steady_clock::now())) {
    return core::Answer::error("not requested");
  }
  // Copied into a string of its own, since both the clipboard and the notice text below use the
  // trimmed form.
  const std::string number(util::trim_unicode_space(display));
  // Not an error for the page: the notice tells the user, and the clipboard keeps what it had.
  if (!zorv_number_acceptable(number)) {
    app_.notices.show(app_, "ZorvNumber unavailable",
                      "Sign in to Quillmark to see your ZorvNumber.", notice_click_show_main());
    return core::Answer::null();
  }
  app_.platform.clipboard.set_text(number);
  app_.notices.show(app_, "ZorvNumber copied", number + " is on the clipboard.",
                    notice_click_show_main());
  return core::Answer::null();
}

core::Answer AppShellCommands::open_document(const core::Caller&, const std::string& kind,
                                             const std::string& id, const std::string& name) {
  // The only check made here; kind and id go to the hand-over as they came. The limit is in bytes,
  // so 512 pass and 513 do not.
  if (name.size() > kMaxDocumentNameBytes) return core::Answer::error("invalid name");
  // Posted, so that the page's call returns before a window is made.
  app_.platform.loop.post(
      [&docs = documents(), kind, id, name] { docs.open_document_main(kind, id, name); });
  return core::Answer::null();
}

core::Answer AppShellCommands::open_browser(const core::Caller&, std::optional<bool> private_window,
                                            const std::optional<std::string>& url) {
  std::optional<std::string> kept;
  if (url && url->size() >= kMinBrowserUrlBytes && url->size() <= kMaxBrowserUrlBytes &&
      url->starts_with("https://")) {
    kept = url;
  }
  // The lambda outlives this call, so private_window and kept are copied into it; only the
  // hand-over is a reference, and it has to exist when the loop runs the task.
  app_.platform.loop.post(
      [&b = browser(), private_window, kept] { b.open_browser_main(private_window, kept); });
  return core::Answer::null();
}

}  // namespace qm::shell
