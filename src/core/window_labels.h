#pragma once

#include <string_view>

namespace qm::core {

// Labels of the windows every subsystem may name. A window's label is also its main web view's.
// Arrays, so that they pass wherever a label is taken as a string.
inline constexpr char kMainWindow[] = "main";
inline constexpr char kQuickWindow[] = "quick";
// Prefixes of the windows a subsystem opens many of, followed by a unique part.
inline constexpr std::string_view kBrowserWindowPrefix = "browser-";
inline constexpr std::string_view kDocTabsWindowPrefix = "doctabs-";

}  // namespace qm::core
