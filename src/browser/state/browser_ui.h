#pragma once

#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "core/app.h"
#include "platform/menu.h"
#include "platform/web_view.h"
#include "shields/api/shields_service.h"

namespace qm::offline {
class OfflineRuntime;
}

namespace qm::browser {

struct Browser;
struct BrowserUi;

// The shields' side of the browser: made once, on the first browser window.
class BrowserShields {
 public:
  virtual ~BrowserShields() = default;
  // Creates the shields state and starts the block-list updater on the first call only.
  virtual void init_shields() {}
  // A new tab's view, before its first document: the page-message slot and content filters.
  virtual void attach_tab(BrowserUi&, platform::WebView&, const std::string& /*tab*/) {}
  // The top document is known to go to `url` (a main-frame navigation was allowed, or its
  // response arrived: `response`); never called for frames. UI thread.
  virtual void main_frame_navigation(BrowserUi&, platform::WebView&, const std::string& /*tab*/,
                                     const std::string& /*url*/, bool /*response*/) {}
  virtual void tab_closed(const std::string& /*tab*/) {}
  // Runs `go` once the content filters kept from an earlier run are on the tabs (or none are
  // kept, or a bounded wait has passed): a page from outside loads only then. UI thread.
  virtual void when_filters_ready(std::function<void()> go) { go(); }
  // The self-test's probe step named the tab: the page's next probe goes to the probe table.
  virtual void probe_asked(const std::string& /*tab*/) {}
  // The key the tab's current page sends with its reports: renewed at each top document's
  // response, empty before the first.
  virtual std::string page_key(const std::string& /*tab*/) const { return {}; }
  // What the tabs ask of shields (navigation cleaning, upgrades, DRM sites); none until wired.
  virtual shields::ShieldsService* service() { return nullptr; }
};

// The event handlers of a tab web view (navigation, new window, page load, download and
// permission), as the code that owns each installs them. An empty one leaves the engine's
// default behaviour.
struct TabEventHandlers {
  std::function<platform::NavigationDecision(const std::string& tab,
                                             const platform::NavigationRequest&)>
      navigation;
  std::function<std::optional<platform::NewWindowTarget>(const std::string& tab,
                                                         const platform::NewWindowRequest&)>
      new_window;
  // The top document's response; once allowed, the tab sets the page scripts of its site and load.
  std::function<platform::NavigationDecision(const std::string& tab, const std::string& url)>
      main_frame_response;
  std::function<void(const std::string& tab, const std::string& url)> load_started;
  // The top document's main resource was redirected.
  std::function<void(const std::string& tab, const std::string& url)> load_redirected;
  std::function<void(const std::string& tab, const std::string& url)> load_finished;
  std::function<void(const std::string& tab, const std::string& url)> load_failed;
  std::function<std::optional<std::string>(const std::string& tab, const platform::DownloadStart&)>
      download_started;
  std::function<void(const std::string& tab, const platform::DownloadProgress&)> download_progress;
  std::function<void(const std::string& tab, const platform::DownloadDone&)> download_done;
  std::function<platform::PermissionAnswer(const std::string& tab, platform::PermissionKind,
                                           const std::string& page_url)>
      permission;
};

// What the windows and tabs need from outside the browser's records; each has a default that
// does nothing, until the part of the program that owns it is wired in.
struct BrowserUiHooks {
  // Scripts for the chrome view's top frame (the page-to-native entry point).
  std::function<std::vector<std::string>(const std::string& view_label)> chrome_init_scripts =
      [](const std::string&) { return std::vector<std::string>(); };
  // The browser menu bar; nothing leaves the window without one.
  std::function<std::optional<platform::Menu>()> build_menu = [] {
    return std::optional<platform::Menu>();
  };
  // Sets the native title from the active tab.
  std::function<void(const std::string& window_label)> update_window_title =
      [](const std::string&) {};
  // Copies the service's session cookie of the main window into a new non-private tab (off the
  // UI thread); the shared web context mostly has it already on this platform.
  std::function<void(const std::string& tab_label)> share_session_cookie = [](const std::string&) {
  };
  // The sign-in route in the main window, when the session gate refuses an opener.
  std::function<void()> open_signin = [] {};
  TabEventHandlers tab_events;
};

// The browser's windows and tabs at work: the application, the one browser record and the
// hooks. Lives as long as the program's UI.
struct BrowserUi {
  core::App& app;
  Browser& browser;
  offline::OfflineRuntime& gate;
  std::shared_ptr<BrowserShields> shields = std::make_shared<BrowserShields>();
  BrowserUiHooks hooks;
  std::ostream* err = &std::cerr;
  // Tabs whose page progress is being watched, each by one timer (UI thread).
  std::set<std::string> progress_tabs;
};

}  // namespace qm::browser
