/*
 * Finds a tab through the window label derived from its own label, so only that window's tabs are
 * searched, and reports its state as JSON.
 */
#include "browser/windows/window_tab_info.h"

#include <nlohmann/json.hpp>

#include "browser/model/browser.h"
#include "browser/model/labels.h"
#include "util/json_text.h"

namespace qm::browser {

std::optional<std::string> tab_info(Browser& b, std::string_view tab_label) {
  const auto window_label = window_label_of_tab(tab_label);
  if (!window_label) return std::nullopt;
  nlohmann::json info;  // keys in ascending order
  {
    auto windows = b.windows.lock();
    auto it = windows->find(*window_label);
    if (it == windows->end()) return std::nullopt;
    // Points into the window's record, so its values are copied into `info` before the lock ends;
    // the text is made afterwards.
    const Tab* found = nullptr;
    for (const Tab& t : it->second.tabs) {
      if (t.id == tab_label) {
        found = &t;
        break;
      }
    }
    if (!found) return std::nullopt;
    info = {
        {"ads", found->ads},     {"loading", found->loading},   {"private", it->second.is_private},
        {"title", found->title}, {"trackers", found->trackers}, {"url", found->url}};
  }
  return util::json_text(info);
}

}  // namespace qm::browser
