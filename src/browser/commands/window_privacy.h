#pragma once

#include <optional>
#include <string>

namespace qm::browser {

struct Browser;

// Whether the window is private; none when no window has that label. Takes the windows lock
// for the lookup only.
std::optional<bool> window_private(Browser& browser, const std::string& window);
// The same, counting a window that is gone as private: calls from it get nothing a plain
// window's calls would.
bool treated_as_private(Browser& browser, const std::string& window);

}  // namespace qm::browser
