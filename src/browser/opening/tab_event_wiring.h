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
#include "browser/state/tab_event_sink.h"

namespace qm::services {
class Notices;
}

namespace qm::browser {

class TabEventWiring final : public TabEventSink {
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

  // The tabs hold this object, which must outlive them.
  platform::NavigationDecision navigation(const std::string& tab,
                                          const platform::NavigationRequest& request) override;
  std::optional<platform::NewWindowTarget> new_window(
      const std::string& tab, const platform::NewWindowRequest& request) override;
  platform::NavigationDecision main_frame_response(const std::string& tab,
                                                   const std::string& url) override;
  // A start the policy refused is no page load of the tab.
  void load_started(const std::string& tab, const std::string& url) override;
  void load_redirected(const std::string& tab, const std::string& url) override;
  void load_finished(const std::string& tab, const std::string& url) override;
  void load_failed(const std::string& tab, const std::string& url) override;
  std::optional<std::string> download_started(const std::string& tab,
                                              const platform::DownloadStart& start) override;
  void download_progress(const std::string& tab,
                         const platform::DownloadProgress& progress) override;
  void download_done(const std::string& tab, const platform::DownloadDone& done) override;
  platform::PermissionAnswer permission(const std::string& tab, platform::PermissionKind kind,
                                        const std::string& page_url) override;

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
