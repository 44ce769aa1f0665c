/*
 * Turns the open windows into the JSON text a restore reads and writes it to the browser folder.
 * save_session works on a copy of the window map; session_file_text picks, orders and caps the
 * windows, and window_json does the same for the tabs of one window. is_restorable_session_url
 * decides which tabs use up the tab cap.
 */
#include "browser/storage/session_file.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <vector>

#include "browser/model/browser.h"
#include "browser/storage/browser_files.h"
#include "util/json_text.h"
#include "util/url.h"

namespace qm::browser {

namespace {

// std::map keeps members sorted, which is the file's alphabetical order.
using Json = nlohmann::json;

bool is_file_tab(const std::string& url) {
  return url.size() > 4 && url.starts_with("file:");
}

Json window_json(const BrowserWindow& w, const SessionUrlTests& tests) {
  Json tabs = Json::array();
  std::size_t active = 0;
  std::size_t restorable = 0;
  for (const Tab& t : w.tabs) {
    // Tabs that are written but not restorable do not use up the cap: with 3 of them ahead of the
    // 80th restorable tab, 83 tabs are written.
    if (restorable == kMaxSessionTabs) break;
    if (is_file_tab(t.url)) continue;
    // The size before the push is the index this tab is about to get, so skipped tabs leave no
    // gap: for a file tab, A and B with B active, it is 1.
    if (w.active && t.id == *w.active) active = tabs.size();
    tabs.push_back(Json{{"pinned", t.pinned}, {"url", t.url}});
    if (is_restorable_session_url(t.url, tests)) ++restorable;
  }
  return Json{{"active", active}, {"n", w.n}, {"tabs", std::move(tabs)}};
}

}  // namespace

SessionUrlTests session_url_tests(const BrowserEnv& env) {
  return {env.is_local_input_search, env.is_internal_page};
}

bool is_restorable_session_url(const std::string& url, const SessionUrlTests& tests) {
  // Must come first: the next line would accept such a search if its address begins with "http".
  if (tests.local_search(url)) return false;
  if (url.size() > 3 && url.starts_with("http")) return true;
  const auto parsed = util::Url::parse(url);
  return parsed && tests.internal_page(*parsed);
}

std::optional<std::string> session_file_text(const std::map<std::string, BrowserWindow>& windows,
                                             std::uint64_t saved_ms, const SessionUrlTests& tests) {
  std::vector<const BrowserWindow*> saved;
  for (const auto& [label, w] : windows) {
    if (!w.is_private && !w.tabs.empty()) saved.push_back(&w);
  }
  if (saved.empty()) return std::nullopt;
  // Sorting has to precede the cut, which would otherwise keep windows by label, the map's order.
  // Equal numbers stay in label order.
  std::stable_sort(saved.begin(), saved.end(),
                   [](const BrowserWindow* a, const BrowserWindow* b) { return a->n < b->n; });
  if (saved.size() > kMaxSessionWindows) saved.resize(kMaxSessionWindows);
  Json list = Json::array();
  for (const BrowserWindow* w : saved) list.push_back(window_json(*w, tests));
  const Json file{{"saved", saved_ms}, {"windows", std::move(list)}};
  return util::json_text(file, 2);
}

void save_session(Browser& b) {
  const std::map<std::string, BrowserWindow> windows = b.windows.copy();
  const auto text = session_file_text(windows, b.env.now_ms(), session_url_tests(b.env));
  if (!text) return;
  write_state_file(b.env.dir, kSessionFile, *text);
}

}  // namespace qm::browser
