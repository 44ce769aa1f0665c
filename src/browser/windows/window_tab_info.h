#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qm::browser {

struct Browser;

// What the self-test reads of a tab: the compact JSON object {"ads", "loading", "private",
// "title", "trackers", "url"} ("private" is the window's); none when the label is no tab label,
// its window does not exist or has no tab with that label. Takes the windows lock briefly.
std::optional<std::string> tab_info(Browser& browser, std::string_view tab_label);

}  // namespace qm::browser
