#pragma once

#include <cstddef>
#include <string>

namespace qm::browser {

struct Browser;

// The records' side of a destroyed native window. Only "browser-" labels of at least 8 bytes
// are handled: the window's record goes (its tabs with it; the reopen list keeps their
// entries), and when it was private every private download goes too, those of other private
// windows included, and every remaining chrome is told of the shorter list. Then the history is
// saved, whether or not a record went. Answers whether a record went.
bool forget_browser_window(Browser& browser, const std::string& label);

// The number of history entries.
std::size_t history_count(Browser& browser);

}  // namespace qm::browser
