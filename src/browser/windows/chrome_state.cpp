/*
 * Turns the browser's shared records into one JSON snapshot per window and delivers it as a script
 * call to that window's chrome view. The snapshot is rebuilt whole on each push, so the page needs
 * no earlier state. Pushing to every window goes through the host hook, while a single push looks
 * the view up itself.
 */
#include "browser/windows/chrome_state.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "browser/bookmarks/bookmark_walks.h"
#include "browser/model/browser.h"
#include "browser/model/labels.h"
#include "browser/settings/site_lookup.h"
#include "browser/storage/record_json.h"
#include "platform/web_view.h"
#include "platform/window.h"
#include "util/json_text.h"

namespace qm::browser {

namespace {

using Json = nlohmann::ordered_json;

// Returns a copy, since the bookmarks lock ends with this function.
std::optional<Bookmark> bar_folder(Browser& b) {
  auto roots = b.bookmarks.lock();
  for (const Bookmark& root : *roots) {
    if (root.id == "bar") return root;
  }
  return std::nullopt;
}

// The pointer leads into the window's tab list, so use it only while the windows lock is held.
// Null when no tab is active or the active id matches none of the tabs.
const Tab* active_tab(const BrowserWindow& w) {
  if (!w.active) return nullptr;
  for (const Tab& t : w.tabs) {
    if (t.id == *w.active) return &t;
  }
  return nullptr;
}

}  // namespace

std::string chrome_state(Browser& b, const std::string& window_label) {
  // Copied before the windows lock: nothing below may wait on these while holding it longer.
  const Settings settings = b.settings.copy();
  const std::optional<Bookmark> bar = bar_folder(b);

  Json state = Json::object();
  {
    // Held to the end of the block because `w` and `active` point into the map. The locks below
    // nest inside it, so code holding one of them must not then wait for the windows lock, or the
    // two could deadlock.
    auto windows = b.windows.lock();
    auto it = windows->find(window_label);
    if (it == windows->end()) return "{}";
    const BrowserWindow& w = it->second;
    const Tab* active = active_tab(w);
    const std::string active_url = active ? active->url : std::string();
    const std::string site = site_host(active_url);

    std::int64_t running = 0;
    {
      auto downloads = b.downloads.lock();
      running = std::count_if(downloads->begin(), downloads->end(),
                              [](const Download& d) { return d.state == "progress"; });
    }
    bool bookmarked = false;
    {
      auto roots = b.bookmarks.lock();
      bookmarked = find_bookmark_by_url(std::as_const(*roots), active_url) != nullptr;
    }
    // Without a site, as with no active tab, the level stays empty and no lookup is made.
    const std::string level = site.empty() ? std::string() : site_level(b, site, w.is_private);
    bool closed = false;
    {
      auto reopen = b.closed_tabs.lock();
      closed = std::any_of(reopen->begin(), reopen->end(),
                           [&](const ClosedTab& c) { return c.window == window_label; });
    }

    state["private"] = w.is_private;
    Json tabs = Json::array();
    for (const Tab& t : w.tabs) tabs.push_back(tab_json(t));
    state["tabs"] = std::move(tabs);
    state["active"] = w.active ? Json(*w.active) : Json(nullptr);
    state["settings"] = settings_json(settings);
    state["bar"] = bar ? bookmark_json(*bar) : Json(nullptr);
    state["bookmarked"] = bookmarked;
    state["site"] = site;
    state["level"] = level;
    state["downloads_active"] = running;
    state["closed"] = closed;
    state["platform"] = "linux";
  }
  return util::json_text(state);
}

// The text is pasted in as a script expression, so it must be complete JSON: "{}" gives
// `window.__B&&window.__B.state({});`. The guard makes the call do nothing while the page has not
// yet defined `__B`.
std::string chrome_state_script(std::string_view state_json) {
  std::string script = "window.__B&&window.__B.state(";
  script.append(state_json);
  script += ");";
  return script;
}

void push_chrome_state(Browser& b, platform::WindowManager& windows,
                       const std::string& window_label) {
  // Set before the early returns, so a change is still marked for saving when there is no view to
  // show it.
  b.session_dirty = true;
  const auto chrome = chrome_label(window_label);
  if (!chrome) return;
  platform::WebView* view = windows.web_view(*chrome);
  if (!view) return;
  view->eval(chrome_state_script(chrome_state(b, window_label)));
}

void push_all_chrome_states(Browser& b) {
  std::vector<std::string> labels;
  {
    auto windows = b.windows.lock();
    for (const auto& [label, window] : *windows) labels.push_back(label);
  }
  for (const std::string& label : labels) b.env.host.push_chrome_state(b, label);
}

}  // namespace qm::browser
