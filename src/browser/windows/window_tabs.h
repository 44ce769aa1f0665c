#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "browser/model/browser_window.h"

namespace qm::browser {

struct Browser;

// The tab after ("next_tab") or before ("prev_tab") the active one, going round the strip;
// none without an active tab, when the active id names no tab, or for another command.
std::optional<std::string> neighbour_tab(const BrowserWindow& window, std::string_view command);

// The index of the first tab with that id.
std::optional<std::size_t> position_of_str(const std::vector<Tab>& tabs, std::string_view id);

// The ids of the window's tabs that are neither `keep` nor pinned, in strip order (what "close
// others" closes); none for a window that does not exist.
std::vector<std::string> other_unpinned_tab_ids(Browser& browser, const std::string& window_label,
                                                std::string_view keep);

// Whether `close_tab_unless_last` closes the tab: its window exists, holds the tab and has more
// than one tab.
bool closable_unless_last(Browser& browser, std::string_view tab_label);

}  // namespace qm::browser
