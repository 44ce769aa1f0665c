/*
 * Answers questions about a window's tab strip without changing it. The functions that take a
 * Browser hold the windows lock for their whole scan and return copies or a plain bool; the others
 * read what the caller passes and take no lock.
 */
#include "browser/windows/window_tabs.h"

#include "browser/model/browser.h"
#include "browser/model/labels.h"

namespace qm::browser {

std::optional<std::string> neighbour_tab(const BrowserWindow& w, std::string_view command) {
  if (!w.active) return std::nullopt;
  const auto k = position_of_str(w.tabs, *w.active);
  if (!k) return std::nullopt;
  const std::size_t n = w.tabs.size();
  if (command == "next_tab") return w.tabs[(*k + 1) % n].id;
  // Adding n first keeps the unsigned index from wrapping below zero: with 3 tabs and k = 0, (0 +
  // 3 - 1) % 3 is 2, the last tab. A lone tab is its own neighbour.
  if (command == "prev_tab") return w.tabs[(*k + n - 1) % n].id;
  return std::nullopt;
}

std::optional<std::size_t> position_of_str(const std::vector<Tab>& tabs, std::string_view id) {
  for (std::size_t i = 0; i < tabs.size(); ++i) {
    if (tabs[i].id == id) return i;
  }
  return std::nullopt;
}

std::vector<std::string> other_unpinned_tab_ids(Browser& b, const std::string& window_label,
                                                std::string_view keep) {
  std::vector<std::string> ids;
  auto windows = b.windows.lock();
  auto it = windows->find(window_label);
  if (it == windows->end()) return ids;
  for (const Tab& t : it->second.tabs) {
    if (t.id != keep && !t.pinned) ids.push_back(t.id);
  }
  return ids;
}

bool closable_unless_last(Browser& b, std::string_view tab_label) {
  const auto window_label = window_label_of_tab(tab_label);
  if (!window_label) return false;
  auto windows = b.windows.lock();
  auto it = windows->find(*window_label);
  if (it == windows->end()) return false;
  const auto& tabs = it->second.tabs;
  // Pinned tabs count towards the size too.
  return tabs.size() > 1 && position_of_str(tabs, tab_label).has_value();
}

}  // namespace qm::browser
