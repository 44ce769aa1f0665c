#include "browser/opening/browser_windows.h"

#include <algorithm>

#include "browser/model/browser.h"
#include "browser/model/labels.h"
#include "browser/navigation/open_links.h"
#include "browser/opening/ui_link_opener.h"
#include "browser/pages/internal_pages.h"
#include "browser/session/session_restore.h"
#include "browser/tabs/tabs.h"
#include "browser/windows/layout.h"
#include "browser/windows/window_title.h"
#include "config/origin.h"
#include "core/window_labels.h"
#include "offline/api/offline_runtime.h"
#include "platform/window.h"
#include "util/url.h"

namespace qm::browser {

namespace {

// The focused browser window's outer position, when one has the focus.
std::optional<platform::Point> focused_browser_position(BrowserUi& ui) {
  std::vector<std::string> labels;
  {
    auto windows = ui.browser.windows.lock();
    for (const auto& [label, record] : *windows) labels.push_back(label);
  }
  for (const std::string& label : labels) {
    platform::Window* w = ui.app.platform.windows.window(label);
    if (w && w->is_focused()) return w->position();
  }
  return std::nullopt;
}

bool is_chrome_address(const std::string& url) {
  const auto parsed = util::Url::parse(url);
  return parsed && config::is_app_page(*parsed);
}

bool shows_new_tab_page(Browser& browser, const std::string& window) {
  const auto tab = active_tab(browser, window, std::nullopt);
  const auto url = tab ? tab_url(browser, *tab) : std::nullopt;
  const auto new_tab = util::Url::parse(internal_page_address("newtab"));
  return url && new_tab && *url == new_tab->href();
}

// The chrome view, its page not yet loading (start_chrome_page).
void add_chrome_view(BrowserUi& ui, platform::Window& window, std::uint32_t n, bool is_private) {
  const std::string label = *chrome_label(window_label(n));
  platform::WebViewOptions options;
  options.label = label;
  options.bounds = platform::Rect{0, 0, layout_content_size(window.content_size()).width, 84};
  options.transparent = true;
  options.init_scripts = ui.outside.chrome_init_scripts(label);
  // A private window's chrome lives in that window's session, as its tabs do.
  if (is_private) options.private_session = window.label();
  // One web process draws the chrome of every window of a session.
  options.process_group = "chrome";
  platform::WebView* view = window.add_web_view(options);
  if (!view) {
    *ui.err << "[browser] chrome: the chrome view cannot be made\n";
    return;
  }
  view->handlers().navigation = [](const platform::NavigationRequest& request) {
    return is_chrome_address(request.url) ? platform::NavigationDecision::allow
                                          : platform::NavigationDecision::cancel;
  };
  // The first tab's call to focus the omnibox ran before the chrome page had loaded: a window
  // on the new-tab page gives the omnibox the keys once the page can take them.
  view->handlers().load_finished = [&ui, owner = window.label(), view](const std::string&) {
    if (!shows_new_tab_page(ui.browser, owner)) return;
    view->focus();
    view->eval(kFocusOmniboxScript);
  };
}

bool shows_outside_page(Browser& browser, const std::string& tab) {
  const auto url = tab_url(browser, tab);
  const auto parsed = url ? util::Url::parse(*url) : std::nullopt;
  return parsed && is_outside_page(*parsed);
}

// A first tab from outside starts its page before the chrome does, so that its web process
// starts first: the chrome's is started when the tab's load is.
void start_chrome_page(BrowserUi& ui, const std::string& window, bool is_private, bool after_tab) {
  auto go = [&ui, window, is_private] {
    const auto chrome = chrome_label(window);
    platform::WebView* view = chrome ? ui.app.platform.windows.web_view(*chrome) : nullptr;
    if (view) view->navigate(chrome_page_url(is_private));
  };
  if (after_tab) {
    ui.shields->when_filters_ready(std::move(go));
  } else {
    go();
  }
}

// The newest window of the given privacy.
std::optional<std::string> newest_window(Browser& browser, bool is_private) {
  auto windows = browser.windows.lock();
  std::optional<std::string> best;
  std::uint32_t best_n = 0;
  for (const auto& [label, record] : *windows) {
    if (record.is_private != is_private || (best && record.n < best_n)) continue;
    best = label;
    best_n = record.n;
  }
  return best;
}

}  // namespace

std::string chrome_page_url(bool is_private) {
  return config::app_origin() + "/browser/chrome.html?private=" + (is_private ? "1" : "0");
}

platform::Point cascade_position(platform::Point focused_outer) {
  return {focused_outer.x + kCascadeStep, focused_outer.y + kCascadeStep};
}

std::optional<std::string> create_browser_window(BrowserUi& ui, bool is_private,
                                                 const std::optional<std::string>& url) {
  ui.shields->init_shields();
  // The lists kept from an earlier run load while the window and its chrome are built: the first
  // tab's page waits for them.
  ui.shields->when_filters_ready([] {});
  const std::uint32_t n = new_label_number(ui.browser);
  const std::string label = window_label(n);

  platform::WindowOptions options;
  options.label = label;
  options.title = is_private ? kPrivateBrowserTitle : kBrowserTitle;
  options.size = kBrowserWindowSize;
  options.min_size = kBrowserWindowMinSize;
  if (auto focused = focused_browser_position(ui)) options.position = cascade_position(*focused);
  platform::Window* window = ui.app.platform.windows.create_window(options);
  if (!window) {
    *ui.err << "[browser] window: the window cannot be made\n";
    return std::nullopt;
  }
  if (auto menu = ui.menus.menu_bar(ui.browser)) window->set_menu_bar(*menu);

  {
    BrowserWindow record;
    record.n = n;
    record.is_private = is_private;
    ui.browser.windows.lock()->insert_or_assign(label, std::move(record));
  }
  add_chrome_view(ui, *window, n, is_private);
  const std::optional<std::string> tab = create_tab(ui, label, url, true);
  start_chrome_page(ui, label, is_private, tab && shows_outside_page(ui.browser, *tab));
  // Closing its only tab may already have closed the window.
  if (platform::Window* w = ui.app.platform.windows.window(label)) w->focus();
  return label;
}

void show_browser(BrowserUi& ui) {
  if (auto label = newest_window(ui.browser, false)) {
    if (platform::Window* window = ui.app.platform.windows.window(*label)) {
      window->unminimize();
      window->show();
      window->focus();
      return;
    }
  }
  ui.gate.open_browser_window_gated(ui.app, false, std::nullopt);
}

namespace {

// A restore opens its windows and tabs as the user would.
class UiSessionOpener final : public SessionOpener {
 public:
  explicit UiSessionOpener(BrowserUi& ui) : ui_(ui) {}
  std::optional<std::string> open_window(bool is_private,
                                         const std::optional<std::string>& url) override {
    return create_browser_window(ui_, is_private, url);
  }
  std::optional<std::string> add_tab(const std::string& window, const std::string& url) override {
    return create_tab(ui_, window, url, false, {}, true);
  }
  void activate_tab(const std::string& window, const std::string& tab) override {
    browser::activate_tab(ui_, window, tab);
  }

 private:
  BrowserUi& ui_;
};

}  // namespace

void open_browser_window(BrowserUi& ui, bool is_private, const std::optional<std::string>& url) {
  UiSessionOpener opener(ui);
  browser::open_browser_window(ui.browser, opener, is_private, url);
}

// The links code chooses; the UI opener acts on these windows and tabs.
void open_url_in_browser(BrowserUi& ui, const std::string& url) {
  UiLinkOpener opener(ui);
  browser::open_url_in_browser(ui.browser, opener, url);
}

void open_local_file_in_browser(BrowserUi& ui, const std::string& path,
                                const std::optional<std::string>& tab) {
  UiLinkOpener opener(ui);
  browser::open_local_file_in_browser(ui.browser, opener, path, tab);
}

void open_file_target(BrowserUi& ui, const std::string& path,
                      const std::optional<std::string>& tab) {
  UiLinkOpener opener(ui);
  browser::open_file_target(ui.browser, opener, path, tab);
}

std::optional<std::string> open_test_tab(BrowserUi& ui, const std::string& url, bool is_private) {
  UiLinkOpener opener(ui);
  return browser::open_test_tab(ui.browser, opener, url, is_private);
}

std::vector<std::string> browser_window_labels(core::App& app) {
  std::vector<std::string> out;
  for (const platform::WindowInfo& info : app.platform.windows.windows()) {
    if (info.label.starts_with(core::kBrowserWindowPrefix)) out.push_back(info.label);
  }
  return out;
}

}  // namespace qm::browser
