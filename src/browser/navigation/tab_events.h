#pragma once

// What a tab's page loads and permission requests change in the browser's records. The tab
// handlers call these on the UI thread; each takes one browser lock at a time.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/web_view.h"

namespace qm::platform {
class Opener;
}

namespace qm::browser {

struct Browser;

inline constexpr std::size_t kHistoryLimit = 20'000;

struct TabEventEnv {
  Browser& browser;
  std::function<void(const std::string& tab)> refresh_tab_window = [](const std::string&) {};
  // Starts the tab's progress reports unless they run (track_page_progress).
  std::function<void(const std::string& tab)> track_page_progress = [](const std::string&) {};
};

enum class PageLoadPhase { started, failed, finished };

// Updates the tab's url and loading flag (an internal page clears its title), records a visit
// for a finished http(s) page of a normal window, and refreshes the tab's window in every case.
// A failed load and the error page the engine shows for it next record no visit.
void on_tab_page_load(TabEventEnv& env, const std::string& tab, PageLoadPhase phase,
                      const std::string& url);

// Moves the URL's visit to the end (one more visit, a non-empty title replacing the old one) or
// appends a new one; keeps the newest kHistoryLimit visits and marks the history for saving.
void record_visit(Browser& browser, const std::string& url, const std::string& title,
                  std::int64_t now_ms);

// Camera, microphone (one request may ask for both), display capture, notifications and
// location by the page's site: allowed when every kind asked is stored "allow", denied when one
// is stored "deny"; otherwise the tab's prompt asks for the first unanswered kind and the
// request is denied. Other kinds are left to the engine. Private windows read their own run's
// answers before the stored ones.
platform::PermissionAnswer on_tab_permission_request(TabEventEnv& env, const std::string& tab,
                                                     platform::PermissionKind kind,
                                                     const std::string& page_url);

// The person's answer to a permission prompt: stored under the site (private windows for the
// run only, others in "sites.json"). Answers false, storing nothing, for another kind or a tab
// that is gone.
bool store_permission_answer(TabEventEnv& env, const std::string& tab, const std::string& site,
                             const std::string& kind, bool allow);

// Hands the URL to the person's default browser; failures are dropped.
void open_in_default_browser(platform::Opener& opener, const std::string& url);

}  // namespace qm::browser
