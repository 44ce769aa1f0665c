#pragma once

#include <functional>
#include <string>

namespace qm::browser {

struct Browser;

// Runs a script in the tab web view with that label; the windowing layer hands it to the UI
// thread, so any thread may call it, and a tab that is gone is passed over.
using EvalInTab = std::function<void(const std::string& tab_label, const std::string& script)>;

inline constexpr char kDownloadsPageRefresh[] =
    "window.__page&&window.__page.refresh&&window.__page.refresh();";

// Pushes every window's chrome state and tells every tab showing the downloads page to reload
// its list. Takes the windows lock for short steps, never with the downloads lock; any thread.
void refresh_downloads_pages(Browser& browser, const EvalInTab& eval_in_tab);

}  // namespace qm::browser
