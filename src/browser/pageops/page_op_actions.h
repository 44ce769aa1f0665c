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

// What the pages reach outside the browser's windows: the shields' list version (the chrome
// reads the same one), the question before another app's link goes out (the chrome's too) and
// the entry point an import's tabs open through.
struct PageOpLinks {
  std::function<std::string()> lists_version = [] { return std::string(); };
  // UI thread.
  std::function<void(const util::Url& url)> ask_open_external = [](const util::Url&) {};
  // UI thread.
  std::function<void(const std::vector<std::string>& urls)> import_done_main =
      [](const std::vector<std::string>&) {};
};

// What the internal pages' operations do through the program: UI steps, tabs, dialogs, the
// website data stores, the system opener, the network and download retries (whose notices go to
// `notices`). `ui` answers the browser's windows and tabs.
PageOpActions page_op_actions(core::App& app, services::Notices& notices,
                              std::function<BrowserUi&()> ui, PageOpLinks links);

}  // namespace qm::browser
