/*
 * Turns the saved session text back into open windows and tabs. Reading, filtering and planning
 * work on plain values; after that the plan is carried out through the opener and the browser's
 * record. The position a tab gets on reading survives the filter, which is how the plan finds the
 * active tab again. Helpers that look into the windows take the lock themselves and release it on
 * return, so the opener is called with no lock held.
 */
#include "browser/session/session_restore.h"

#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "browser/model/browser.h"
#include "browser/windows/window_pickers.h"
#include "util/strict_json.h"

namespace qm::browser {

namespace {

using Json = nlohmann::json;

// A non-negative JSON integer; anything else (a negative, a fraction, another type) is none.
std::optional<std::uint64_t> count_of(const Json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  }
  return std::nullopt;
}

std::uint64_t member_count(const Json& entry, const char* name) {
  if (!entry.is_object()) return 0;
  auto it = entry.find(name);
  return it == entry.end() ? 0 : count_of(*it).value_or(0);
}

SavedWindow saved_window(const Json& entry) {
  SavedWindow w;
  const std::uint64_t active = member_count(entry, "active");
  // Where size_t is narrower than 64 bits, a plain cast could wrap a huge number round to the
  // index of a real tab; the clamp keeps it out of range.
  w.active = active > SIZE_MAX ? SIZE_MAX : static_cast<std::size_t>(active);
  if (!entry.is_object()) return w;
  auto tabs = entry.find("tabs");
  if (tabs == entry.end() || !tabs->is_array()) return w;
  for (const Json& tab : *tabs) {
    if (!tab.is_object()) continue;
    auto url = tab.find("url");
    if (url == tab.end() || !url->is_string()) continue;
    auto pinned = tab.find("pinned");
    const bool is_pinned = pinned != tab.end() && pinned->is_boolean() && pinned->get<bool>();
    // The position counts the tabs accepted so far, not the places in the JSON array: after one
    // malformed entry, the next good tab is still 0.
    w.tabs.push_back({url->get<std::string>(), is_pinned, w.tabs.size()});
  }
  return w;
}

std::optional<std::string> first_tab_label(Browser& b, const std::string& window_label) {
  auto windows = b.windows.lock();
  auto it = windows->find(window_label);
  if (it == windows->end() || it->second.tabs.empty()) return std::nullopt;
  return it->second.tabs.front().id;
}

void mark_pinned(Browser& b, const std::string& window_label, const std::string& tab_label) {
  auto windows = b.windows.lock();
  auto it = windows->find(window_label);
  if (it == windows->end()) return;
  for (Tab& t : it->second.tabs) {
    if (t.id == tab_label) t.pinned = true;
  }
}

// Opens one planned window; false when no window could be made.
bool reopen(Browser& b, SessionOpener& opener, const RestoreWindow& plan) {
  const auto label = opener.open_window(false, plan.tabs.front().url);
  if (!label) return false;
  // The tabs made, by plan index: a tab that could not be made leaves a gap, so that pins and
  // the active choice never land on a neighbour.
  std::vector<std::optional<std::string>> made;
  // The opener answers just the window's label, so the label of the tab it made is read from the
  // record.
  made.push_back(first_tab_label(b, *label));
  for (std::size_t i = 1; i < plan.tabs.size(); ++i) {
    made.push_back(opener.add_tab(*label, plan.tabs[i].url));
  }
  for (std::size_t i = 0; i < plan.tabs.size(); ++i) {
    if (plan.tabs[i].pinned && made[i]) mark_pinned(b, *label, *made[i]);
  }
  // Index 0 needs no call, since the opener makes the first tab active. If the chosen tab could
  // not be made, the first one stays active.
  if (plan.active != 0 && made[plan.active]) opener.activate_tab(*label, *made[plan.active]);
  // Pushed last, so that the chrome gets the pins and the active tab together with the tabs.
  b.env.host.push_chrome_state(b, *label);
  return true;
}

std::size_t plain_window_count(Browser& b) {
  auto windows = b.windows.lock();
  return std::count_if(windows->begin(), windows->end(),
                       [](const auto& entry) { return !entry.second.is_private; });
}

// The link of the open that restored: a new active tab of the window links go to.
void open_link_tab(Browser& b, SessionOpener& opener, const std::string& url) {
  const auto window = latest_plain_window_label(b);
  if (!window) return;
  if (const auto tab = opener.add_tab(*window, url)) opener.activate_tab(*window, *tab);
  b.env.host.push_chrome_state(b, *window);
}

}  // namespace

std::vector<SavedWindow> read_session(std::string_view text) {
  Json root;
  if (!util::parse_strict_json(text, root) || !root.is_object()) return {};
  auto list = root.find("windows");
  if (list == root.end() || !list->is_array() || list->empty()) return {};
  std::vector<const Json*> entries;
  for (const Json& entry : *list) entries.push_back(&entry);
  // The sort must come before the cut below, so that the entries dropped are those with the
  // highest "n", wherever they stand in the array.
  std::stable_sort(entries.begin(), entries.end(), [](const Json* a, const Json* b) {
    return member_count(*a, "n") < member_count(*b, "n");
  });
  if (entries.size() > kMaxSessionWindows) entries.resize(kMaxSessionWindows);
  std::vector<SavedWindow> windows;
  for (const Json* entry : entries) windows.push_back(saved_window(*entry));
  return windows;
}

std::vector<SavedTab> restorable_session_tabs(const std::vector<SavedTab>& saved,
                                              const SessionUrlTests& tests) {
  std::vector<SavedTab> kept;
  for (const SavedTab& tab : saved) {
    // The limit counts kept tabs, so addresses that are refused do not use it up.
    if (kept.size() == kMaxSessionTabs) break;
    if (is_restorable_session_url(tab.url, tests)) kept.push_back(tab);
  }
  return kept;
}

std::vector<RestoreWindow> session_restore_plan(std::string_view text,
                                                const SessionUrlTests& tests) {
  std::vector<RestoreWindow> plan;
  for (const SavedWindow& saved : read_session(text)) {
    const std::vector<SavedTab> kept = restorable_session_tabs(saved.tabs, tests);
    if (kept.empty()) continue;
    RestoreWindow w;
    for (std::size_t i = 0; i < kept.size(); ++i) {
      w.tabs.push_back({kept[i].url, kept[i].pinned});
      // With saved positions 0, 1 and 2, active 2, and the tab at 0 refused, the match comes at i
      // = 1, so active becomes 1. If the active tab itself was refused, nothing matches and the
      // first tab is used.
      if (kept[i].position == saved.active) w.active = i;
    }
    plan.push_back(std::move(w));
  }
  return plan;
}

void open_browser_window(Browser& b, SessionOpener& opener, bool is_private,
                         const std::optional<std::string>& url) {
  if (is_private) {
    (void)opener.open_window(true, url);
    return;
  }
  // The order of the tests matters: exchange runs only when no ordinary window is open, and it
  // sets the flag before the file is read, so a restore that fails is not tried again.
  if (plain_window_count(b) == 0 && !b.session_restored.exchange(true)) {
    std::size_t opened = 0;
    if (const auto text = b.env.read_file(b.env.dir / kSessionFile)) {
      for (const RestoreWindow& w : session_restore_plan(*text, session_url_tests(b.env))) {
        if (reopen(b, opener, w)) ++opened;
      }
    }
    if (opened > 0) {
      if (url) open_link_tab(b, opener, *url);
      return;
    }
  }
  // Also reached with an ordinary window already open: the chance to restore is then used up, and
  // closing that window and opening another gives a fresh one.
  b.session_restored = true;
  (void)opener.open_window(false, url);
}

}  // namespace qm::browser
