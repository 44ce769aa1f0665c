/*
 * Carries out what the links code decides, on the real windows and tabs. Calls that act directly
 * use the UI's window table or the browser's own functions, while those named "gated" are handed
 * to the session gate. Windows and tabs are named by label and looked up at each call.
 */
#include "browser/opening/ui_link_opener.h"

#include "browser/model/browser.h"
#include "browser/opening/browser_windows.h"
#include "browser/tabs/tabs.h"
#include "browser/windows/window_title.h"
#include "offline/api/offline_runtime.h"
#include "platform/window.h"

namespace qm::browser {

std::optional<std::string> UiLinkOpener::create_tab(const std::string& window,
                                                    const std::string& url, bool activate) {
  // The qualifier is needed: inside the class the plain name finds this member, not the
  // namespace's function.
  return browser::create_tab(ui_, window, url, activate);
}

void UiLinkOpener::focus_window(const std::string& window) {
  platform::Window* w = ui_.app.platform.windows.window(window);
  // A window that has closed meanwhile is passed over silently.
  if (!w) return;
  w->unminimize();
  w->show();
  w->focus();
}

void UiLinkOpener::open_browser_window_gated(bool is_private,
                                             const std::optional<std::string>& url) {
  ui_.gate.open_browser_window_gated(ui_.app, is_private, url);
}

// Makes the window at once, without the gate, and never a private one.
std::optional<std::string> UiLinkOpener::create_browser_window(const std::string& url) {
  return browser::create_browser_window(ui_, false, url);
}

void UiLinkOpener::close_tab(const std::string& tab) {
  close_tab_by_label(ui_, tab);
}

void UiLinkOpener::navigate_tab(const std::string& tab, const std::string& url) {
  // A label without a view does nothing.
  if (platform::WebView* view = ui_.app.platform.windows.web_view(tab)) view->navigate(url);
}

// The chrome and the window title are updated together, so both follow the same change.
void UiLinkOpener::push_chrome_state(const std::string& window) {
  ui_.browser.env.host.push_chrome_state(ui_.browser, window);
  update_window_title(ui_.browser, ui_.app.platform.windows, window);
}

void UiLinkOpener::open_local_file_gated(const std::vector<std::string>& paths) {
  ui_.gate.open_local_file_gated(ui_.app, paths);
}

void UiLinkOpener::open_url_in_browser_gated(const std::string& url) {
  ui_.gate.open_url_in_browser_gated(ui_.app, url);
}

void UiLinkOpener::open_local_file_in_browser_gated(const std::string& path) {
  ui_.gate.open_local_file_in_browser_gated(ui_.app, path);
}

}  // namespace qm::browser
