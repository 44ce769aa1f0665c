/*
 * Finds the "main" window by label each time it is needed, then shows, hides or navigates it. No
 * window pointer is kept between calls, so a window that has gone is simply not found.
 */
#include "shell/app_windows.h"

#include <optional>

#include "build_settings.h"
#include "platform/web_view.h"
#include "platform/window.h"
#include "shell/url_rules.h"
#include "util/url.h"

namespace qm::shell {

namespace {
std::string service_origin() {
  return std::string("https://") + build::kServiceHost;
}

// Null when "main" does not exist or holds no web view; otherwise its first view.
platform::WebView* main_view(App& app) {
  platform::Window* w = app.platform.windows.window("main");
  if (!w) return nullptr;
  auto views = w->web_views();
  return views.empty() ? nullptr : views.front();
}
}  // namespace

void show_main_window(App& app) {
  platform::Window* w = app.platform.windows.window("main");
  if (!w) return;
  w->unminimize();
  w->show();
  w->focus();
}

void toggle_main_window(App& app) {
  platform::Window* w = app.platform.windows.window("main");
  // A window that is visible but behind others fails the focus test, so it is brought forward
  // instead of hidden.
  if (w && w->is_visible() && w->is_focused()) {
    w->hide();
    return;
  }
  show_main_window(app);
}

// Built with the other app windows; until then there is no quick window to toggle.
void toggle_quick_window(App&) {}

void open_viewer_window(App&, const std::string&) {}

void navigate_main(App& app, const std::string& route) {
  show_main_window(app);
  platform::WebView* view = main_view(app);
  if (!view) return;
  const std::string target = service_origin() + route;
  if (!util::Url::parse(target)) return;
  view->navigate(target);
}

}  // namespace qm::shell
