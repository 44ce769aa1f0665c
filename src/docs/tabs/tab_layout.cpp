/*
 * Splits the content height: 840 gives a bar of 36 and documents of 804, while in full screen the
 * documents start at 0 and overlap the bar's one remaining row.
 */
#include "docs/tabs/tab_layout.h"

#include <algorithm>

namespace qm::docs {

TabLayout tab_layout(platform::Size content, bool fullscreen) {
  const int bar = fullscreen ? 0 : kTabBarHeight;
  return {.bar = {0, 0, content.width, std::max(bar, 1)},
          .doc = {0, bar, content.width, std::max(content.height - bar, kMinTabDocHeight)}};
}

}  // namespace qm::docs
