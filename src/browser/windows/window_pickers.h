#pragma once

#include <optional>
#include <string>

namespace qm::browser {

struct Browser;

// Pickers over the whole windows map, each under the windows lock for one pass. Labels are
// compared as byte strings (so "browser-9" is later than "browser-10"); numbers keep the
// window whose n is greater or equal, so among equal numbers the one met later wins.

// The greatest label (the menu's target window).
std::optional<std::string> latest_window_label(Browser& browser);
// The greatest label among the non-private windows.
std::optional<std::string> latest_plain_window_label(Browser& browser);
// The label of the non-private window with the highest number.
std::optional<std::string> newest_plain_window(Browser& browser);
// The label of the window of that privacy with the highest number.
std::optional<std::string> newest_window_of_kind(Browser& browser, bool is_private);

}  // namespace qm::browser
