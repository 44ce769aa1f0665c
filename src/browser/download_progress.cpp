/*
 * Keeps open downloads pages current by polling. A chain of one-shot timers looks up one
 * download's record each round and, while it is in progress, runs the refresh script in the
 * matching tabs and sets the next timer. Nothing cancels the chain from outside.
 */
#include "browser/download_progress.h"

#include <algorithm>

#include "browser/state/browser.h"
#include "browser/tabs/tabs.h"
#include "platform/event_loop.h"
#include "platform/window.h"

namespace qm::browser {

namespace {

bool in_progress(Browser& browser, const std::string& id) {
  auto downloads = browser.downloads.lock();
  return std::any_of(downloads->begin(), downloads->end(),
                     [&](const Download& d) { return d.id == id && d.state == "progress"; });
}

void download_round(BrowserUi& ui, const std::string& id) {
  // The round that finds the end refreshes nothing, so the final state is not shown from here.
  if (!in_progress(ui.browser, id)) return;
  refresh_downloads_pages(ui);
  // `ui` is held by reference and must outlive the pending timer.
  ui.app.platform.loop.add_timer(kDownloadRefreshMs, false, [&ui, id] { download_round(ui, id); });
}

}  // namespace

void refresh_downloads_pages(BrowserUi& ui) {
  for (const std::string& tab : all_tab_labels(ui.browser)) {
    platform::WebView* view = ui.app.platform.windows.web_view(tab);
    if (view && view->url().find("/browser/downloads.html") != std::string::npos) {
      view->eval(kRefreshDownloadsScript);
    }
  }
}

void track_download_progress(BrowserUi& ui, const std::string& download_id) {
  ui.app.platform.loop.add_timer(kDownloadRefreshMs, false,
                                 [&ui, download_id] { download_round(ui, download_id); });
}

}  // namespace qm::browser
