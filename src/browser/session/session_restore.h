#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "browser/storage/session_file.h"

namespace qm::browser {

struct Browser;

// A tab as "session.json" saved it, with its place among the window's saved tabs.
struct SavedTab {
  std::string url;
  bool pinned = false;
  std::size_t position = 0;

  friend bool operator==(const SavedTab&, const SavedTab&) = default;
};

// One saved window: its saved tabs and the saved place of its active tab.
struct SavedWindow {
  std::vector<SavedTab> tabs;
  std::size_t active = 0;

  friend bool operator==(const SavedWindow&, const SavedWindow&) = default;
};

// Reads "session.json" as a restore sees it, never throwing: the first kMaxSessionWindows
// entries of "windows" by "n" (stable; an entry that is no object, or whose "n" is no
// non-negative integer, counts as 0). A member of the wrong type counts as absent: a tab that
// is no object or has no text "url" is skipped, "pinned" that is no bool reads false, "active"
// that is no non-negative integer reads 0. Text that is no JSON (strictly: nothing after the
// value, no member twice), or has no non-empty "windows" array, gives no window.
std::vector<SavedWindow> read_session(std::string_view text);

// The saved tabs to reopen, in order: those with a restorable address, at most kMaxSessionTabs.
std::vector<SavedTab> restorable_session_tabs(const std::vector<SavedTab>& saved,
                                              const SessionUrlTests& tests);

// A window to reopen: its tabs in saved order, and which of them is active.
struct RestoreWindow {
  struct Tab {
    std::string url;
    bool pinned = false;
    friend bool operator==(const Tab&, const Tab&) = default;
  };
  std::vector<Tab> tabs;   // never empty
  std::size_t active = 0;  // index into tabs: the saved active tab when it is reopened, else 0

  friend bool operator==(const RestoreWindow&, const RestoreWindow&) = default;
};

// The windows a restore of that text opens, in order; saved windows with nothing to reopen are
// left out (they still count towards kMaxSessionWindows).
std::vector<RestoreWindow> session_restore_plan(std::string_view text,
                                                const SessionUrlTests& tests);

// What a restore needs from the windows and tabs. UI thread; called without a browser lock.
class SessionOpener {
 public:
  virtual ~SessionOpener() = default;
  // Opens a browser window whose first tab, made active, shows `url` (the new-tab page when
  // none); answers the window's label, none when no window could be made.
  virtual std::optional<std::string> open_window(bool is_private,
                                                 const std::optional<std::string>& url) = 0;
  // Adds a tab showing `url` at the end of the window, not activated; answers its label, none
  // when no tab could be made.
  virtual std::optional<std::string> add_tab(const std::string& window_label,
                                             const std::string& url) = 0;
  virtual void activate_tab(const std::string& window_label, const std::string& tab_label) = 0;
};

// Opens a browser window, or reopens the saved session instead. The restore is tried once per
// process, by the first plain open (not private) made while no ordinary window is open: private
// windows are never saved, so neither do they hold a restore back nor use it up (else the first
// ordinary window's save would write over the session they kept from restoring). An open with
// an address (a link) restores too, then shows the address in a new active tab of the window
// links go to, so that the next save keeps the session. When the restore opens no window, or is
// not tried, one window opens with the given privacy and address. Pinned tabs are marked on the
// records (by the labels the opener answers) and every restored window is pushed. UI thread.
void open_browser_window(Browser& browser, SessionOpener& opener, bool is_private,
                         const std::optional<std::string>& url);

}  // namespace qm::browser
