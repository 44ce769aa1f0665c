#pragma once

#include <functional>
#include <string>
#include <vector>

#include "browser/pageops/page_op_context.h"
#include "browser/state/browser_ui.h"
#include "core/app.h"
#include "util/url.h"

namespace qm::services {
class Notices;
}

namespace qm::browser {

// What the pages reach beyond the windows and tabs: the shields' list version (the chrome
// reads the same one), the question before another app's link goes out (the chrome's too) and
// the entry point an import's tabs open through.
class PageOpLinks {
 public:
  virtual ~PageOpLinks() = default;
  // Any thread.
  virtual std::string lists_version() = 0;
  // UI thread.
  virtual void ask_open_external(const util::Url& url) = 0;
  // UI thread.
  virtual void import_done_main(const std::vector<std::string>& urls) = 0;
};

// What the internal pages' operations do through the program: UI steps, tabs, dialogs, the
// website data stores, the system opener, the network and download retries (whose notices go to
// `notices`). `ui` answers the browser's windows and tabs.
PageOpActions page_op_actions(core::App& app, services::Notices& notices,
                              std::function<BrowserUi&()> ui, PageOpLinks& links);

}  // namespace qm::browser
