#pragma once

#include <string>

#include "browser/browser_ui.h"

namespace qm::browser {

inline constexpr unsigned kDownloadRefreshMs = 500;
inline constexpr char kRefreshDownloadsScript[] =
    "window.__page&&window.__page.refresh&&window.__page.refresh();";

// Runs the refresh script in every tab that shows the downloads page. UI thread.
void refresh_downloads_pages(BrowserUi& ui);

// Every 500 ms while the download is in progress, the downloads pages show its byte count. The
// count is the one its record holds, which the engine's progress events keep up to date: the
// engine writes the target file only once the download is done, so its size says nothing.
// Stops once the download is gone or no longer in progress. UI thread.
void track_download_progress(BrowserUi& ui, const std::string& download_id);

}  // namespace qm::browser
