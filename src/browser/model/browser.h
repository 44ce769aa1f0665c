#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "browser/model/bookmark.h"
#include "browser/model/browser_env.h"
#include "browser/model/browser_window.h"
#include "browser/model/download.h"
#include "browser/model/lock_order.h"
#include "browser/model/settings.h"
#include "browser/model/site.h"
#include "browser/model/visit.h"

namespace qm::browser {

// Held across copying a member and writing its file, so that an older copy never lands on
// disk after a newer one.
struct FileWriteLocks {
  RankedMutex<LockRank::file_write> settings;
  RankedMutex<LockRank::file_write> sites;
  RankedMutex<LockRank::file_write> bookmarks;
  RankedMutex<LockRank::file_write> downloads;
  RankedMutex<LockRank::file_write> history;
};

// Everything the browser knows while the process runs, one lock per member (lock_order.h).
// Callers reach the one record through `BrowserStateHolder::browser_state`.
struct Browser {
  explicit Browser(BrowserEnv environment) : env(std::move(environment)) {}
  Browser(const Browser&) = delete;
  Browser& operator=(const Browser&) = delete;

  const BrowserEnv env;

  Guarded<std::map<std::string, BrowserWindow>, LockRank::windows> windows;
  Guarded<std::vector<ClosedTab>> closed_tabs;  // oldest first
  Guarded<std::vector<Bookmark>> bookmarks;     // the root nodes
  Guarded<std::vector<Visit>> history;          // oldest first
  Guarded<std::vector<Download>> downloads;     // newest first
  Guarded<Settings> settings;
  Guarded<std::map<std::string, Site>> sites;  // by site key
  // What private windows changed or learned of sites (shields, switches, permission answers,
  // HTTPS given up), by site key: kept for the run only, never written, read only for private
  // windows. An entry starts as a copy of the stored one.
  Guarded<std::map<std::string, Site>> private_sites;
  // Tabs that may load the app's own pages now: a tab leaves when it commits another page.
  Guarded<std::set<std::string>> internal_page_tabs;
  // Tabs that left it: the browser's own Back may take them back to the page they showed.
  // Labels are never reused, so none is removed.
  Guarded<std::set<std::string>> left_internal_page_tabs;
  Guarded<std::map<std::string, std::string>> local_file_tabs;  // tab label to file path

  // Numbers every window, tab and pop-up label; the first label of a process carries 1.
  std::atomic<std::uint32_t> next_label{0};
  std::atomic<bool> history_dirty{false};
  std::atomic<bool> session_dirty{false};
  std::atomic<bool> session_restored{false};
  // "history.bin" was read with a key (whether or not it could be loaded); until then it is
  // never written, so that a stored history that was not loaded is not replaced.
  std::atomic<bool> history_loaded{false};
  // Visits from this stamp on were cleared before "history.bin" was loaded: the load drops
  // them too. Changed and read under the history lock.
  std::atomic<std::int64_t> history_cleared_from{std::numeric_limits<std::int64_t>::max()};

  FileWriteLocks file_locks;
};

}  // namespace qm::browser
