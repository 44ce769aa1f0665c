#pragma once

#include "platform/geometry.h"

namespace qm::docs {

inline constexpr int kTabBarHeight = 36;
inline constexpr int kMinTabDocHeight = 100;
inline constexpr platform::Size kTabWindowSize{1180, 840};
inline constexpr platform::Size kTabWindowMin{640, 460};

// Where a tabbed window's views go in its content area: the bar on top (36 high, none in full
// screen but never under 1 so the view stays alive), the documents below it, never under 100.
struct TabLayout {
  platform::Rect bar;
  platform::Rect doc;
};
TabLayout tab_layout(platform::Size content, bool fullscreen);

}  // namespace qm::docs
