/*
 * Shows a changed downloads list in every window: its chrome state is pushed, then its downloads
 * tabs run the refresh script. Labels and tab ids are copied out first, so the windows lock is
 * free during those calls.
 */
#include "browser/downloads/refresh_pages.h"

#include <vector>

#include "browser/model/browser.h"

namespace qm::browser {

void refresh_downloads_pages(Browser& b, const EvalInTab& eval_in_tab) {
  std::vector<std::string> windows;
  {
    auto map = b.windows.lock();
    for (const auto& [label, window] : *map) windows.push_back(label);
  }
  for (const std::string& label : windows) {
    b.env.host.push_chrome_state(b, label);
    std::vector<std::string> tabs;
    {
      auto map = b.windows.lock();
      auto it = map->find(label);
      // The window may have closed since its label was copied.
      if (it == map->end()) continue;
      for (const Tab& t : it->second.tabs)
        if (t.url.find("/browser/downloads.html") != std::string::npos) tabs.push_back(t.id);
    }
    for (const std::string& tab : tabs) eval_in_tab(tab, kDownloadsPageRefresh);
  }
}

}  // namespace qm::browser
