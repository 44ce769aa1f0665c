#include "docs/menu/doc_menus.h"

#include <algorithm>

#include "docs/menu/doc_menu_table.h"
#include "platform/event_loop.h"

namespace qm::docs {
namespace {

void register_label(DocsGuarded<std::vector<std::string>>& list, const std::string& label) {
  auto labels = list.lock();
  if (std::find(labels->begin(), labels->end(), label) == labels->end()) labels->push_back(label);
}

}  // namespace

platform::Menu DocMenus::current_bar() {
  return doc_menu_bar(docs_.prefer_tabs,
                      open_recent_items(recent_.list(), copies_.cloud_cache_entries()));
}

platform::Menu DocMenus::menu_bar_for(const std::string& window_label) {
  register_label(docs_.recent_menus, window_label);
  register_label(docs_.tabs_menu_items, window_label);
  platform::Menu items = open_recent_items(recent_.list(), copies_.cloud_cache_entries());
  shown_[window_label] = items;
  return doc_menu_bar(docs_.prefer_tabs, std::move(items));
}

void DocMenus::refresh_recent_menus() {
  platform_.loop.post([this] { rebuild_main(); });
}

void DocMenus::rebuild_main() {
  const std::vector<std::string> labels = docs_.recent_menus.copy();
  if (labels.empty()) return;
  // Only the submenu changes: a new bar would lay out and draw every document window again at
  // each open, a cost that grows with the number of windows.
  // Nor does a submenu that would stay the same change: that would close it under the pointer.
  const platform::Menu items = open_recent_items(recent_.list(), copies_.cloud_cache_entries());
  for (const std::string& label : labels) {
    platform::Window* w = platform_.windows.window(label);
    if (!w) {
      shown_.erase(label);
      continue;
    }
    auto shown = shown_.find(label);
    if (shown != shown_.end() && shown->second == items) continue;
    if (!w->set_submenu(kOpenRecentMenu, items)) w->set_menu_bar(current_bar());
    shown_[label] = items;
  }
}

void DocMenus::set_prefer_tabs_checks(bool on) {
  for (const std::string& label : docs_.tabs_menu_items.copy()) {
    if (platform::Window* w = platform_.windows.window(label)) {
      (void)w->set_menu_item_checked(kPreferTabsItem, on);
    }
  }
}

}  // namespace qm::docs
