/*
 * Makes the options for a tab's web view and, once the view exists, binds its events to the
 * browser under the tab's label. Events mostly pass straight to the tab event sink, whose answer
 * is returned where the view asks for a decision. An allowed top-document navigation also goes to
 * the shields, and an allowed response renews both the shields' state and the page scripts, in
 * that order.
 */
#include "browser/tabs/tab_view.h"
#include "browser/remote/user_agent.h"

#include "browser/model/labels.h"
#include "browser/navigation/tab_steps.h"
#include "browser/settings/site_lookup.h"
#include "browser/tabs/background_loads.h"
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
  // No report key exists before the first response; the response handler then replaces these
  // scripts with ones that carry it.
  options.page_scripts = scripts_for(browser, url, is_private, {});
  options.script_dialogs_need_gesture = true;
  options.spare_process = true;
  // Named after the window, so the private tabs of one window ask for the same session and those
  // of another window for a different one.
  if (is_private) options.private_session = window;
  return options;
}

void install_tab_handlers(BrowserUi& ui, platform::WebView& view, const std::string& label) {
  // The handlers keep references to the ui, the view and the event sink but their own copy of the
  // label, so those three must live as long as the view can raise events.
  platform::WebViewHandlers& h = view.handlers();
  TabEventSink& events = ui.tab_events;
  h.title_changed = [&ui, label](const std::string& title) {
    on_tab_title_changed(ui, label, title);
  };
  // Makes the tab's shields entry, without which main_frame_navigation below returns at once and
  // page_key stays empty.
  ui.shields->attach_tab(ui, view, label);
  h.main_frame_response = [&ui, &view, &events, label](const std::string& url) {
    // A response that is not allowed returns before the shields are told, so the page in place
    // keeps its key, filters and scripts.
    const auto d = events.main_frame_response(label, url);
    if (d != platform::NavigationDecision::allow) return d;
    // Before the new document exists, so that its scripts are those of its site and page load.
    ui.shields->main_frame_navigation(ui, view, label, url, true);
    // page_key must be read after main_frame_navigation: before it, the scripts would carry the
    // previous page's key and TabShields::receive would drop their reports.
    view.set_page_scripts(scripts_for(ui.browser, url,
                                      tab_steps::window_private(ui.browser, label).value_or(false),
                                      ui.shields->page_key(label)));
    return d;
  };
  // Only a navigation known to be the top document's may switch the tab's filters.
  h.navigation = [&ui, &view, &events, label](const platform::NavigationRequest& r) {
    const auto d = events.navigation(label, r);
    // The last argument is false here: filters, scripts and cookies switch now, ahead of the
    // response, while the key and report budget wait for it.
    if (d == platform::NavigationDecision::allow && r.main_frame == true)
      ui.shields->main_frame_navigation(ui, view, label, r.url, false);
    return d;
  };
  h.new_window = [&events, label](const platform::NewWindowRequest& r) {
    return events.new_window(label, r);
  };
  h.load_started = [&events, label](const std::string& url) { events.load_started(label, url); };
  h.load_redirected = [&events, label](const std::string& url) {
    events.load_redirected(label, url);
  };
  h.load_finished = [&ui, &events, label](const std::string& url) {
    events.load_finished(label, url);
    // The window's page in front has loaded (or failed): the tabs behind it start theirs.
    if (const auto window = window_label_of_tab(label)) release_background_loads(ui, *window);
    tab_page_loaded(ui);
  };
  h.load_failed = [&events, label](const std::string& url) { events.load_failed(label, url); };
  h.download_started = [&events, label](const platform::DownloadStart& s) {
    return events.download_started(label, s);
  };
  h.download_progress = [&events, label](const platform::DownloadProgress& p) {
    events.download_progress(label, p);
  };
  h.download_done = [&events, label](const platform::DownloadDone& d) {
    events.download_done(label, d);
  };
  h.permission = [&events, label](platform::PermissionKind kind, const std::string& page_url) {
    return events.permission(label, kind, page_url);
  };
}

}  // namespace qm::browser
