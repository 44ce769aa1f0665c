#pragma once

// Shields at work in the tabs: each tab's content filters by its site's level, its pages'
// scripts and cookies by the site's choices, and the receiver of what its pages post to
// "qmshields".

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browser/state/browser_ui.h"
#include "browser/tabs/blocked_counts.h"
#include "browser/tabs/page_reports.h"
#include "browser/tabs/tab_report_sink.h"
#include "platform/content_filters.h"
#include "shields/api/content_filters.h"
#include "shields/api/content_rules.h"
#include "shields/api/shields_service.h"

namespace qm::browser {

inline constexpr char kShieldsMessageName[] = "qmshields";

class TabShields final : public BrowserShields {
 public:
  using Now = std::function<PushThrottle::Clock::time_point()>;
  // Listens to `filters` until it is destroyed: new compiled lists reach every attached tab.
  TabShields(shields::ShieldsService& service, shields::ContentFilters& filters,
             Now now = PushThrottle::Clock::now);
  ~TabShields() override;
  TabShields(const TabShields&) = delete;
  TabShields& operator=(const TabShields&) = delete;

  void init_shields() override;
  // Sets the receiver and the filters of the level of the tab's first site.
  void attach_tab(BrowserUi& ui, platform::WebView& view, const std::string& tab) override;
  // Switches the tab's filters when `url`'s site has another level, and its scripts and cookies
  // to the site's choices; at the response the page's report budget and key start again.
  void main_frame_navigation(BrowserUi& ui, platform::WebView& view, const std::string& tab,
                             const std::string& url, bool response) override;
  void tab_closed(const std::string& tab) override;
  void when_filters_ready(std::function<void()> go) override { filters_.when_ready(std::move(go)); }

  // Where the self-test's probes and the pages' protected-media events go.
  void set_report_sink(std::shared_ptr<TabReportSink> sink) { sink_ = std::move(sink); }

  void probe_asked(const std::string& tab) override;
  std::string page_key(const std::string& tab) const override;
  shields::ShieldsService* service() override { return &service_; }

  // One message from the tab's page (the receiver's body).
  void receive(BrowserUi& ui, const std::string& tab, const std::string& text);

 private:
  struct TabState {
    PageReportBudget budget;
    std::optional<shields::RuleGroups> groups;  // what the view has now
    bool probe_asked = false;
    // Reports of the tab's own scripts carry it; a frame of another site or a page load
    // before this one cannot know it.
    std::string key;
    // Requests the page's filters blocked before the engines were first built (a restored page
    // loads on the stored lists at once): judged once they are.
    std::vector<FailedRequest> unjudged;
  };
  static constexpr std::size_t kMaxUnjudged = 256;
  // New compiled lists are ready: every attached tab takes those of its groups.
  void filters_changed();
  void apply_groups(platform::WebView& view, TabState& state, shields::RuleGroups groups);
  void failed_request(BrowserUi& ui, const std::string& tab, const FailedRequest& r);
  // Judges the tabs' waiting requests once the engines are built.
  void judge_unjudged();
  void drm_report(BrowserUi& ui, const std::string& tab, const DrmReport& r);
  void counters_changed(BrowserUi& ui, const std::string& window);
  void push_now(BrowserUi& ui, const std::string& window);

  shields::ShieldsService& service_;
  shields::ContentFilters& filters_;
  std::uint64_t subscription_ = 0;
  BrowserUi* ui_ = nullptr;  // the windows and tabs of the first attached tab
  Now now_;
  std::map<std::string, TabState> tabs_;
  bool has_unjudged_ = false;  // some tab holds requests blocked before the engines were built
  std::shared_ptr<TabReportSink> sink_;
  std::map<std::string, PushThrottle> pushes_;  // by window
};

}  // namespace qm::browser
