#pragma once

// The tabs of browser windows: creating, activating, closing and reopening them, and the small
// questions other parts ask about them. UI thread unless a function says otherwise; each step
// takes one lock of the browser record at a time and never calls a window or web view while
// holding it.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "browser/state/browser_ui.h"
#include "util/url.h"

namespace qm::browser {

// How many closed tabs can be reopened; the oldest go first.
inline constexpr std::size_t kClosedTabLimit = 25;
// Runs in the chrome view when a new tab opens on the new-tab page.
inline constexpr char kFocusOmniboxScript[] = "window.__B&&window.__B.focusOmnibox();";

// Where a new tab goes in the strip: at `index` (or the end, when that is past it), or last.
struct TabPlace {
  bool at_index = false;
  std::size_t index = 0;
};

// A new tab in `window` on `text` (typed text, resolved as the omnibox does; none: the new-tab
// page; refused or other-app text: "about:blank"). Answers its label, or nothing when the
// window is gone, the address does not parse, or its web view cannot be made ("[browser] tab: "
// on the error stream; no tab and no stale active tab are left behind). A tab made
// `behind_front` (a restore's background tab) starts its page once a page of the window has
// loaded or it comes to the front (tabs/background_loads.h).
std::optional<std::string> create_tab(BrowserUi& ui, const std::string& window,
                                      const std::optional<std::string>& text, bool activate,
                                      TabPlace place = {}, bool behind_front = false);
// A page from outside (http, https): its first load waits for the content filters.
bool is_outside_page(const util::Url& url);
// Makes `tab` the shown tab of `window`; nothing when it is not one of its tabs.
void activate_tab(BrowserUi& ui, const std::string& window, const std::string& tab);
// Closes `tab`: its right neighbour (else the left one) becomes active when it was; the last
// tab closes the window. Non-private tabs with an address can be reopened.
void close_tab(BrowserUi& ui, const std::string& window, const std::string& tab);
// Reopens the newest closed tab of `window`, else the newest of any window, in `window`.
void reopen_closed_tab(BrowserUi& ui, const std::string& window);

// The tab an operation acts on: `requested` when given, else the window's active tab; nothing
// unless it belongs to `window`. Any thread.
std::optional<std::string> active_tab(Browser& browser, const std::string& window,
                                      const std::optional<std::string>& requested);
// Any thread.
std::optional<std::string> tab_url(Browser& browser, const std::string& tab);
std::vector<std::string> all_tab_labels(Browser& browser);
// A navigation begins: the tab shows `url`, without a title, loading. Any thread.
void start_tab_navigation(Browser& browser, const std::string& tab, const std::string& url);
// False when the tab is gone. Any thread.
bool tab_loading(Browser& browser, const std::string& tab);
void clear_tab_prompt(Browser& browser, const std::string& tab);

// Runs `script` in the tab's page; nothing when its view is gone.
void eval_in_tab(BrowserUi& ui, const std::string& tab, const std::string& script);
// Pushes the chrome state of the tab's window and updates its title.
void refresh_tab_window(BrowserUi& ui, const std::string& tab);
void activate_tab_by_label(BrowserUi& ui, const std::string& tab);
void close_tab_by_label(BrowserUi& ui, const std::string& tab);
// Closes the tab only when its window has another.
void close_tab_unless_last(BrowserUi& ui, const std::string& tab);
// The page reported a title: the tab takes it, and so does the newest visit of its address
// (non-private http(s) tabs only).
void on_tab_title_changed(BrowserUi& ui, const std::string& tab, const std::string& title);

}  // namespace qm::browser
