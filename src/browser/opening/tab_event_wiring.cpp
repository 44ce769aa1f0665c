/*
 * Turns the events of tab views into calls on the navigation policy, the page-load handling and
 * the downloads. Navigation requests and the top document's starts, redirects and responses pass
 * through navigate(), which gives the policy an environment and the actions it may take; page
 * loads and permission requests use tab_env() instead. Pop-ups get the same policy through
 * handlers that equip_popup() sets on their view. The UI is fetched through ui_() only once an
 * event needs it, and one TabDownloads serves tabs and pop-ups alike.
 */
#include "browser/opening/tab_event_wiring.h"

#include <utility>

#include "browser/opening/browser_windows.h"
#include "browser/tabs/page_progress.h"
#include "browser/tabs/tab_popups.h"
#include "browser/tabs/tabs.h"
#include "platform/event_loop.h"
#include "platform/window.h"

namespace qm::browser {

// `ui` is stored and not called here, so the wiring can be built before the windows and tabs
// exist.
TabEventWiring::TabEventWiring(std::function<BrowserUi&()> ui, services::Notices& notices,
                               shields::ShieldsService& shields, NavigationActions outside)
    : ui_(std::move(ui)), notices_(notices), outside_(std::move(outside)), shields_(shields) {}

// Built anew for each decision; the callback holds the UI by reference, so the UI must outlive the
// environment.
NavigationEnv TabEventWiring::nav_env() {
  BrowserUi& ui = ui_();
  NavigationEnv env{ui.browser, shields_};
  env.refresh_tab_window = [&ui](const std::string& tab) { refresh_tab_window(ui, tab); };
  return env;
}

TabEventEnv TabEventWiring::tab_env() {
  BrowserUi& ui = ui_();
  TabEventEnv env{ui.browser};
  env.refresh_tab_window = [&ui](const std::string& tab) { refresh_tab_window(ui, tab); };
  env.track_page_progress = [&ui](const std::string& tab) { track_page_progress(ui, tab); };
  return env;
}

NavigationActions TabEventWiring::actions() {
  BrowserUi& ui = ui_();
  // Works on a copy, so the steps filled in below never alter the stored outside actions.
  NavigationActions a = outside_;
  // Posted: nothing moves a view inside the engine's callback.
  a.navigate_view = [&ui](const std::string& view, const std::string& url) {
    // The task carries the view's label, not a pointer: the view may be closed before the loop
    // runs the task, and the lookup then finds nothing to navigate.
    ui.app.platform.loop.post([&ui, view, url] {
      if (platform::WebView* v = ui.app.platform.windows.web_view(view)) {
        v->stop();
        v->navigate(url);
      }
    });
  };
  a.stop_view = [&ui](const std::string& view) {
    // Label and late lookup for the same reason as in navigate_view.
    ui.app.platform.loop.post([&ui, view] {
      if (platform::WebView* v = ui.app.platform.windows.web_view(view)) v->stop();
    });
  };
  // An outside opener wins; only without one is the file opened in the tab that asked for it.
  if (!outside_.open_file_target) {
    a.open_file_target = [&ui](const std::string& path, const std::string& tab) {
      ui.app.platform.loop.post([&ui, path, tab] { open_local_file_in_browser(ui, path, tab); });
    };
  }
  return a;
}

platform::NavigationDecision TabEventWiring::navigate(const TabNavigationRequest& request) {
  NavigationEnv env = nav_env();
  return handle_tab_navigation(env, actions(), request);
}

// The handlers set here outlive this call, so they keep copies of the labels and the privacy flag,
// and a pointer to the wiring, which must outlive the pop-up. Pop-up loads reach the policy but
// not on_tab_page_load.
void TabEventWiring::equip_popup(platform::WebView& view, const std::string& opener,
                                 bool is_private) {
  // Policy requests carry the pop-up's own label, while its downloads are reported under the
  // opener's.
  const std::string label = view.label();
  // The opener's content filters: an ad host's pop-up is blocked as its frames are.
  if (platform::WebView* tab = ui_().app.platform.windows.web_view(opener)) {
    view.set_content_filters(tab->current_content_filters());
  }
  // Privacy is passed along explicitly here, whereas the tab handlers below leave it out of their
  // requests.
  auto page = [this, label, is_private](NavigationSource source, const std::string& url) {
    return navigate({label, url, source, std::nullopt, false, is_private});
  };
  platform::WebViewHandlers& h = view.handlers();
  h.navigation = [this, label, is_private](const platform::NavigationRequest& r) {
    return navigate(tab_request(label, r, is_private));
  };
  // The engine names no address yet when a pop-up's first load starts: its decision was taken.
  h.load_started = [page](const std::string& url) {
    if (!url.empty()) page(NavigationSource::main_started, url);
  };
  h.load_redirected = [page](const std::string& url) {
    page(NavigationSource::main_redirected, url);
  };
  // Here the policy's decision goes back to the engine; the start and redirect handlers above drop
  // it.
  h.main_frame_response = [page](const std::string& url) {
    return page(NavigationSource::main_response, url);
  };
  h.download_started = [this, opener](const platform::DownloadStart& start) {
    return std::optional<std::string>(downloads().started(opener, start));
  };
  h.download_progress = [this](const platform::DownloadProgress& p) { downloads().progress(p); };
  h.download_done = [this](const platform::DownloadDone& d) { downloads().done(d); };
}

// Made on first use, because its constructor needs the UI. Later calls return the same object, so
// progress and completion reach the instance that saw the download start.
TabDownloads& TabEventWiring::downloads() {
  if (!downloads_) {
    BrowserUi& ui = ui_();
    downloads_.emplace(
        ui.browser, ui.app, notices_,
        [&ui](const std::string& tab, const std::string& script) { eval_in_tab(ui, tab, script); });
  }
  return *downloads_;
}

platform::NavigationDecision TabEventWiring::navigation(const std::string& tab,
                                                        const platform::NavigationRequest& r) {
  return navigate(tab_request(tab, r));
}

std::optional<platform::NewWindowTarget> TabEventWiring::new_window(
    const std::string& tab, const platform::NewWindowRequest& r) {
  // The callback runs for a pop-up's view and ties it to this tab as its opener.
  return tab_new_window(ui_(), tab, r, [this, tab](platform::WebView& view, bool is_private) {
    equip_popup(view, tab, is_private);
  });
}

platform::NavigationDecision TabEventWiring::main_frame_response(const std::string& tab,
                                                                 const std::string& url) {
  return navigate({tab, url, NavigationSource::main_response});
}

// The policy is asked first, and the page-load step runs only if it allows the address.
void TabEventWiring::load_started(const std::string& tab, const std::string& url) {
  if (navigate({tab, url, NavigationSource::main_started}) != platform::NavigationDecision::allow)
    return;
  TabEventEnv env = tab_env();
  on_tab_page_load(env, tab, PageLoadPhase::started, url);
}

// This handler has no answer to return, so the decision is dropped; the policy can still stop or
// move the view through the posted actions.
void TabEventWiring::load_redirected(const std::string& tab, const std::string& url) {
  navigate({tab, url, NavigationSource::main_redirected});
}

// The address was judged at its start, so the end of a load goes straight to the page-load step.
void TabEventWiring::load_finished(const std::string& tab, const std::string& url) {
  TabEventEnv env = tab_env();
  on_tab_page_load(env, tab, PageLoadPhase::finished, url);
}

void TabEventWiring::load_failed(const std::string& tab, const std::string& url) {
  TabEventEnv env = tab_env();
  on_tab_page_load(env, tab, PageLoadPhase::failed, url);
}

std::optional<std::string> TabEventWiring::download_started(const std::string& tab,
                                                            const platform::DownloadStart& start) {
  return downloads().started(tab, start);
}

// The tab label is not needed: the download is followed by what `p` itself carries, the same way
// for tabs and pop-ups.
void TabEventWiring::download_progress(const std::string&, const platform::DownloadProgress& p) {
  downloads().progress(p);
}

void TabEventWiring::download_done(const std::string&, const platform::DownloadDone& d) {
  downloads().done(d);
}

platform::PermissionAnswer TabEventWiring::permission(const std::string& tab,
                                                      platform::PermissionKind kind,
                                                      const std::string& page_url) {
  TabEventEnv env = tab_env();
  return on_tab_permission_request(env, tab, kind, page_url);
}

}  // namespace qm::browser
