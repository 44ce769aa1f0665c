#include "browser/windows/layout.h"

#include <algorithm>
#include <cmath>

namespace qm::browser {

platform::Size layout_content_size(std::optional<platform::Size> content) {
  if (!content || content->width <= 0 || content->height <= 0) return {1280, 840};
  return *content;
}

BrowserLayout browser_layout(platform::Size content, double bar_height, bool overlay_open) {
  // The chrome page reports its height; an absurd one must not push the tab off any screen.
  const double limited = std::isfinite(bar_height) ? std::clamp(bar_height, 0.0, 1e6) : 0.0;
  const int bar = static_cast<int>(std::lround(limited));
  BrowserLayout out;
  out.chrome = {0, 0, content.width, overlay_open ? content.height : bar};
  out.tab = {0, bar, content.width, std::max(content.height - bar, 50)};
  return out;
}

}  // namespace qm::browser
