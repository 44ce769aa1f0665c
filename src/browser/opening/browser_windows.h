#pragma once

// Browser windows: making them with their chrome and first tab, laying their views out, and
// bringing them forward. UI thread.

#include <optional>
#include <string>
#include <vector>

#include "browser/state/browser_ui.h"
#include "platform/geometry.h"

namespace qm::browser {

inline constexpr platform::Size kBrowserWindowSize{1280, 840};
inline constexpr platform::Size kBrowserWindowMinSize{560, 360};
// A new window opens this far right of and below the focused browser window.
inline constexpr int kCascadeStep = 28;

// The chrome page of a window, on the app origin.
std::string chrome_page_url(bool is_private);

// Where a new window goes: 28 px right of and below the outer position of the focused browser
// window. The toolkit reports positions in logical pixels already, so no scale enters.
platform::Point cascade_position(platform::Point focused_outer);

// A window with its chrome view and a first tab on `url` (the new-tab page without one).
// Failures go to the error stream: "[browser] window: " (nothing is made) or "[browser] chrome: "
// (the window goes on without chrome). Answers the window's label when it was made.
std::optional<std::string> create_browser_window(BrowserUi& ui, bool is_private,
                                                 const std::optional<std::string>& url);
// Brings a non-private window forward, or opens one through the session gate.
void show_browser(BrowserUi& ui);
// A new window, or the saved session instead on the first plain open (session_restore.h).
void open_browser_window(BrowserUi& ui, bool is_private, const std::optional<std::string>& url);
// The links code's openers (navigation/open_links.h) on these windows and tabs: a URL as a new
// active tab of the window for links (the plain window with the greatest label), or a window
// through the session gate; a local file in its tab (office files to the documents); a file
// target with a source tab at once, without one through the gate; the self-test's tab.
void open_url_in_browser(BrowserUi& ui, const std::string& url);
void open_local_file_in_browser(BrowserUi& ui, const std::string& path,
                                const std::optional<std::string>& tab);
void open_file_target(BrowserUi& ui, const std::string& path,
                      const std::optional<std::string>& tab);
std::optional<std::string> open_test_tab(BrowserUi& ui, const std::string& url, bool is_private);

// The labels of the open browser windows, in creation order.
std::vector<std::string> browser_window_labels(core::App& app);

}  // namespace qm::browser
