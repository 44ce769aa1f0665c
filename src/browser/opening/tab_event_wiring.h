#pragma once

// The tab web views' event handlers, as the browser fills them: the navigation policy on every
// decision and on the top document's start, redirects and response; page loads with their
// visits and progress line; permission requests; new windows (tabs and pop-ups); and the tab
// downloads.

#include <functional>
#include <memory>
#include <optional>

#include "browser/downloads/tab_downloads.h"
#include "browser/navigation/tab_events.h"
#include "browser/navigation/tab_navigation.h"
#include "browser/state/browser_ui.h"

namespace qm::services {
class Notices;
}

namespace qm::browser {

class TabEventWiring {
 public:
  // `ui` answers the windows and tabs, made on first use; no handler runs before a tab exists.
  // `outside` carries what leaves the browser (the external opener, a local file's tab); the
  // view steps (navigate, stop) are the wiring's own, and a local file without an outside opener
  // shows in its tab. `shields` cleans and upgrades the navigations and knows the DRM sites.
  TabEventWiring(std::function<BrowserUi&()> ui, services::Notices& notices,
                 shields::ShieldsService& shields, NavigationActions outside);
  TabEventWiring(const TabEventWiring&) = delete;
  TabEventWiring& operator=(const TabEventWiring&) = delete;

  TabEventEnv tab_env();

  // The handlers for BrowserUiHooks::tab_events; they hold this object, which must outlive the
  // tabs.
  TabEventHandlers handlers();

 private:
  NavigationEnv nav_env();
  NavigationActions actions();
  platform::NavigationDecision navigate(const TabNavigationRequest& request);
  // A pop-up opened from `opener`: the opener's content filters, the navigation policy without
  // the tab-record steps, and the downloads, which count as the opener tab's (so a private
  // window's stay private).
  void equip_popup(platform::WebView& view, const std::string& opener, bool is_private);
  TabDownloads& downloads();

  std::function<BrowserUi&()> ui_;
  services::Notices& notices_;
  NavigationActions outside_;
  shields::ShieldsService& shields_;
  std::optional<TabDownloads> downloads_;
};

}  // namespace qm::browser
