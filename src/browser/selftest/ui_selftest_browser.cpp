/*
 * Carries out the self-test's browser calls on the real program. Most methods pass straight on to
 * one of four places: the free functions in qm::browser for tabs and settings, the runtime for
 * opening links, the session gate for the gated opens, and SelftestLinks for the shell's parts.
 * Window and script calls look their target up by label each time, and a label that is not found
 * is skipped or reported in the result. Nothing is cached here, so each call sees the current
 * state.
 */
#include "browser/selftest/ui_selftest_browser.h"

#include <nlohmann/json.hpp>

#include "browser/api/browser_runtime.h"
#include "browser/model/browser.h"
#include "browser/opening/browser_windows.h"
#include "browser/settings/set_site.h"
#include "browser/state/browser_ui.h"
#include "browser/storage/record_json.h"
#include "browser/tabs/tabs.h"
#include "browser/windows/window_bookkeeping.h"
#include "browser/windows/window_tab_info.h"
#include "core/window_labels.h"
#include "offline/api/offline_runtime.h"
#include "platform/web_view.h"
#include "platform/window.h"
#include "util/json_text.h"
#include "util/url.h"

namespace qm::browser::selftest {

// All three are kept as references and must outlive this object.
UiSelftestBrowser::UiSelftestBrowser(BrowserUi& ui, BrowserRuntime& runtime, SelftestLinks& links)
    : ui_(ui), runtime_(runtime), links_(links) {}

std::vector<std::string> UiSelftestBrowser::all_tab_labels() {
  // The browser:: qualifier is needed: inside the class the plain name finds this method, not the
  // free function. The other methods that share a name with a free function do the same.
  return browser::all_tab_labels(ui_.browser);
}

std::optional<std::string> UiSelftestBrowser::tab_url(const std::string& tab) {
  return browser::tab_url(ui_.browser, tab);
}

std::string UiSelftestBrowser::tab_info_json(const std::string& tab) {
  // An unknown tab gives the JSON null, so the answer can still be parsed.
  return tab_info(ui_.browser, tab).value_or("null");
}

void UiSelftestBrowser::open_internal_link(const std::string& link) {
  runtime_.open_internal_link(ui_.app, link);
}

void UiSelftestBrowser::set_default_shields(const std::string& level) {
  browser::set_default_shields(ui_.browser, level);
}

std::optional<std::string> UiSelftestBrowser::open_test_tab(const std::string& url,
                                                            bool is_private) {
  return browser::open_test_tab(ui_, url, is_private);
}

void UiSelftestBrowser::request_open_url(const std::string& url) {
  runtime_.request_open_url(ui_.app, url);
}

void UiSelftestBrowser::close_tab_by_label(const std::string& tab) {
  browser::close_tab_by_label(ui_, tab);
}

void UiSelftestBrowser::close_tab_unless_last(const std::string& tab) {
  browser::close_tab_unless_last(ui_, tab);
}

void UiSelftestBrowser::activate_tab_by_label(const std::string& tab) {
  browser::activate_tab_by_label(ui_, tab);
}

// The menu bar acts on the focused browser window, which the close test has just focused: the
// same path a pressed shortcut takes.
void UiSelftestBrowser::browser_menu_command(const std::string&, const std::string& id) {
  links_.menu_command(id);
}

std::string UiSelftestBrowser::search_setting() {
  // The text is copied into the return value before the temporary from lock() is destroyed.
  return ui_.browser.settings.lock()->search;
}

std::size_t UiSelftestBrowser::history_count() {
  return browser::history_count(ui_.browser);
}

std::string UiSelftestBrowser::downloads_list_json() {
  // ordered_json keeps keys in the order they were added instead of sorting them.
  auto list = nlohmann::ordered_json::array();
  for (const Download& d : *ui_.browser.downloads.lock()) list.push_back(download_json(d));
  return util::json_text(list);
}

void UiSelftestBrowser::share_cookie(const std::string& name, const std::string& value, int days) {
  platform::WebView* main = ui_.app.platform.windows.web_view(core::kMainWindow);
  const auto service = util::Url::parse(ui_.browser.env.service_origin);
  // Without a main web view or a service origin that parses, no cookie is set and the caller is
  // not told.
  if (!main || !service) return;
  platform::Cookie cookie;
  cookie.name = name;
  cookie.value = value;
  // The host name alone, as a cookie's domain carries no port.
  cookie.domain = service->hostname();
  // Widened to 64 bits before multiplying; one day gives 86,400 seconds.
  cookie.max_age = std::int64_t{days} * 24 * 60 * 60;
  cookie.secure = true;
  cookie.same_site = platform::Cookie::SameSite::lax;
  main->set_cookie(cookie);
}

void UiSelftestBrowser::probe_asked(const std::string& tab) {
  ui_.shields->probe_asked(tab);
}

// True means only that the view exists and was given the script, not that the script succeeded.
bool UiSelftestBrowser::eval_in(const std::string& view, const std::string& script) {
  platform::WebView* web_view = ui_.app.platform.windows.web_view(view);
  if (!web_view) return false;
  web_view->eval(script);
  return true;
}

std::vector<std::string> UiSelftestBrowser::browser_window_labels() {
  return browser::browser_window_labels(ui_.app);
}

// Covers every window the platform lists, not just browser windows, so callers filter by label.
std::vector<std::string> UiSelftestBrowser::open_window_labels() {
  std::vector<std::string> out;
  for (const platform::WindowInfo& info : ui_.app.platform.windows.windows()) {
    out.push_back(info.label);
  }
  return out;
}

bool UiSelftestBrowser::has_window(const std::string& label) {
  return ui_.app.platform.windows.window(label) != nullptr;
}

// nullopt means there is no such window, which is kept apart from one that is open without focus.
std::optional<bool> UiSelftestBrowser::window_focused(const std::string& label) {
  for (const platform::WindowInfo& info : ui_.app.platform.windows.windows()) {
    if (info.label == label) return info.focused;
  }
  return std::nullopt;
}

// Serves for restore as well as focus: the window is made visible and unminimised first, so that
// focus lands on one the user can see.
void UiSelftestBrowser::show_window(const std::string& label) {
  if (platform::Window* window = ui_.app.platform.windows.window(label)) {
    window->show();
    window->unminimize();
    window->focus();
  }
}

void UiSelftestBrowser::minimise_window(const std::string& label) {
  if (platform::Window* window = ui_.app.platform.windows.window(label)) window->minimize();
}

void UiSelftestBrowser::close_window(const std::string& label) {
  if (platform::Window* window = ui_.app.platform.windows.window(label)) window->close();
}

std::string UiSelftestBrowser::window_list_json() {
  return links_.window_list_json();
}

void UiSelftestBrowser::refresh_window_list() {
  links_.refresh_window_list();
}

void UiSelftestBrowser::show_browser_gated() {
  ui_.gate.show_browser_gated(ui_.app);
}

// The gate takes the private flag before the URL, the other way round from this method.
void UiSelftestBrowser::open_browser_window_gated(const std::optional<std::string>& url,
                                                  bool is_private) {
  ui_.gate.open_browser_window_gated(ui_.app, is_private, url);
}

void UiSelftestBrowser::open_local_file_gated(const std::vector<std::string>& paths) {
  ui_.gate.open_local_file_gated(ui_.app, paths);
}

// Goes through the links, unlike open_local_file_gated, which goes through the session gate.
void UiSelftestBrowser::open_file_target(const std::string& path) {
  links_.open_file_target(path);
}

}  // namespace qm::browser::selftest
