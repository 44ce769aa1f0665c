#pragma once

#include <string>
#include <string_view>

namespace qm::platform {
class WindowManager;
}

namespace qm::browser {

struct Browser;

// The snapshot of one window that its chrome page draws from, as compact JSON text: "private",
// "tabs" (each tab's JSON form), "active", "settings", "bar" (the "bar" folder or null),
// "bookmarked", "site" and "level" of the active tab, "downloads_active" (every window's
// running downloads), "closed" (this window has tabs to reopen) and "platform" ("linux").
// "{}" when no window has the label. Copies the settings and the bar first, then holds the
// windows lock while it takes the downloads, bookmarks, closed-tabs, sites and settings locks
// one at a time. Any thread.
std::string chrome_state(Browser& browser, const std::string& window_label);

// The script that hands a snapshot (JSON text) to the chrome page.
std::string chrome_state_script(std::string_view state_json);

// Marks the session for saving, then runs the snapshot's script in the window's chrome view;
// only the mark when that view is gone. No browser lock is held while the view runs it. UI
// thread.
void push_chrome_state(Browser& browser, platform::WindowManager& windows,
                       const std::string& window_label);

// Pushes to every browser window (private ones too) through the browser's push hook; the
// labels are collected first, so no lock is held during the pushes.
void push_all_chrome_states(Browser& browser);

}  // namespace qm::browser
