#pragma once

#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "browser/state/browser_menu_bars.h"
#include "browser/state/browser_outside.h"
#include "browser/state/tab_event_sink.h"
#include "core/app.h"
#include "platform/event_loop.h"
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

// The first loads of a window's background tabs, held while its front page loads
// (tabs/background_loads.h), with the timer that starts them.
struct HeldLoads {
  std::vector<std::pair<std::string, std::function<void()>>> loads;  // by tab
  platform::TimerId timer = 0;                                       // 0 once it has fired
  bool released = false;  // a page of the window has loaded
};

// The browser's windows and tabs at work: the application, the one browser record and what
// they reach outside it. Lives as long as the program's UI.
struct BrowserUi {
  core::App& app;
  Browser& browser;
  offline::OfflineRuntime& gate;
  BrowserOutside& outside;
  TabEventSink& tab_events;
  BrowserMenuBars& menus;
  std::shared_ptr<BrowserShields> shields = std::make_shared<BrowserShields>();
  std::ostream* err = &std::cerr;
  // Tabs whose page progress is being watched, each by one timer (UI thread).
  std::map<std::string, platform::TimerId> progress_tabs;
  std::map<std::string, HeldLoads> background_loads;  // by window
  // What waits for the first page a tab loads, and whether one has (tabs/background_loads.h).
  std::vector<std::function<void()>> after_first_page;
  bool first_page_loaded = false;

  // The watches' timers refer to this UI: they end with it.
  ~BrowserUi() {
    for (const auto& [tab, timer] : progress_tabs) app.platform.loop.cancel_timer(timer);
    for (const auto& [window, held] : background_loads) {
      if (held.timer != 0) app.platform.loop.cancel_timer(held.timer);
    }
  }
};

}  // namespace qm::browser
