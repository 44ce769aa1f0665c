#pragma once

// A restored window loads the page of the tab in front first: the tabs behind it start theirs
// once a page of the window has loaded (or a bounded wait has passed), so that their web
// processes do not compete with the one the person looks at. UI thread.

#include <functional>
#include <string>

#include "browser/state/browser_ui.h"

namespace qm::browser {

// The longest a held load waits for the window's first page.
inline constexpr unsigned kBackgroundLoadWaitMs = 3000;
// How long after that page has loaded the held loads start.
inline constexpr unsigned kFrontPageDrawMs = 300;

// Holds `load`, the first load of the background tab `tab` of `window`.
void hold_background_load(BrowserUi& ui, const std::string& window, const std::string& tab,
                          std::function<void()> load);
// A page of `window` loaded: its held loads start a moment later, one a turn of the loop.
void release_background_loads(BrowserUi& ui, const std::string& window);
// `tab` came to the front: its held load starts now.
void start_held_load(BrowserUi& ui, const std::string& window, const std::string& tab);

// Runs `then` kFrontPageDrawMs after the first page a tab loads has loaded; at once when one
// has.
void after_first_page(BrowserUi& ui, std::function<void()> then);
// A tab's page has loaded (or failed).
void tab_page_loaded(BrowserUi& ui);

}  // namespace qm::browser
