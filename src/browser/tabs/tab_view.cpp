#include "browser/tabs/tab_view.h"
#include "browser/remote/user_agent.h"

#include "browser/navigation/tab_steps.h"
#include "browser/settings/site_lookup.h"
#include "browser/tabs/tab_scripts.h"
#include "browser/tabs/tabs.h"

namespace qm::browser {

namespace {

std::vector<platform::PageScript> scripts_for(Browser& browser, const std::string& url,
                                              bool is_private, const std::string& report_key) {
  return tab_page_scripts(site_fingerprinting(browser, site_host(url), is_private), report_key);
}

}  // namespace

platform::WebViewOptions tab_view_options(Browser& browser, const std::string& label,
                                          const std::string& url, const std::string& window,
                                          bool is_private, platform::Rect bounds) {
  platform::WebViewOptions options;
  options.label = label;
  options.url = url;
  options.bounds = bounds;
  options.user_agent = kDesktopUserAgent;
  options.page_scripts = scripts_for(browser, url, is_private, {});
  options.script_dialogs_need_gesture = true;
  if (is_private) options.private_session = window;
  return options;
}

void install_tab_handlers(BrowserUi& ui, platform::WebView& view, const std::string& label) {
  platform::WebViewHandlers& h = view.handlers();
  const TabEventHandlers& events = ui.hooks.tab_events;
  h.title_changed = [&ui, label](const std::string& title) {
    on_tab_title_changed(ui, label, title);
  };
  ui.shields->attach_tab(ui, view, label);
  h.main_frame_response = [&ui, &view, label,
                           next = events.main_frame_response](const std::string& url) {
    const auto d = next ? next(label, url) : platform::NavigationDecision::allow;
    if (d != platform::NavigationDecision::allow) return d;
    // Before the new document exists, so that its scripts are those of its site and page load.
    ui.shields->main_frame_navigation(ui, view, label, url, true);
    view.set_page_scripts(scripts_for(ui.browser, url,
                                      tab_steps::window_private(ui.browser, label).value_or(false),
                                      ui.shields->page_key(label)));
    return d;
  };
  // Only a navigation known to be the top document's may switch the tab's filters.
  h.navigation = [&ui, &view, label, f = events.navigation](const platform::NavigationRequest& r) {
    const auto d = f ? f(label, r) : platform::NavigationDecision::allow;
    if (d == platform::NavigationDecision::allow && r.main_frame == true)
      ui.shields->main_frame_navigation(ui, view, label, r.url, false);
    return d;
  };
  if (events.new_window) {
    h.new_window = [label, f = events.new_window](const platform::NewWindowRequest& r) {
      return f(label, r);
    };
  }
  if (events.load_started) {
    h.load_started = [label, f = events.load_started](const std::string& url) { f(label, url); };
  }
  if (events.load_redirected) {
    h.load_redirected = [label, f = events.load_redirected](const std::string& url) {
      f(label, url);
    };
  }
  if (events.load_finished) {
    h.load_finished = [label, f = events.load_finished](const std::string& url) { f(label, url); };
  }
  if (events.load_failed) {
    h.load_failed = [label, f = events.load_failed](const std::string& url) { f(label, url); };
  }
  if (events.download_started) {
    h.download_started = [label, f = events.download_started](const platform::DownloadStart& s) {
      return f(label, s);
    };
  }
  if (events.download_progress) {
    h.download_progress =
        [label, f = events.download_progress](const platform::DownloadProgress& p) { f(label, p); };
  }
  if (events.download_done) {
    h.download_done = [label, f = events.download_done](const platform::DownloadDone& d) {
      f(label, d);
    };
  }
  if (events.permission) {
    h.permission = [label, f = events.permission](platform::PermissionKind kind,
                                                  const std::string& page_url) {
      return f(label, kind, page_url);
    };
  }
}

}  // namespace qm::browser
