#pragma once

#include <string>

#include "browser/state/browser_ui.h"

namespace qm::browser {

inline constexpr unsigned kProgressFirstMs = 50;
inline constexpr unsigned kProgressNextMs = 150;
inline constexpr int kProgressRounds = 1200;  // about 180 s

// The chrome's progress line for one tab: 0.5 while it loads, 1 once it has loaded.
std::string page_progress_script(const std::string& tab, bool loading);

// Watches the tab's loading on the UI loop, unless it is watched already: 50 ms, then every
// 150 ms, its chrome is told the progress, until a round finds the tab loaded (or gone) or after
// 1200 rounds. UI thread.
void track_page_progress(BrowserUi& ui, const std::string& tab);

}  // namespace qm::browser
