#pragma once

#include <optional>
#include <string>

#include "platform/geometry.h"

namespace qm::browser {

struct BrowserUi;

// Where the views of a browser window go inside its content area (logical pixels).
struct BrowserLayout {
  platform::Rect chrome;  // the chrome strip, or the whole area while an overlay is open
  platform::Rect tab;     // the active tab, below the strip
};

// The content size the layout works from: the window's content area, or 1280 × 840 when the
// window cannot say (not laid out yet, or an empty area).
platform::Size layout_content_size(std::optional<platform::Size> content);

// The chrome at the top, `bar_height` tall (the whole height while the overlay is open), and the
// active tab below it, at least 50 px tall even when that runs past the bottom of the window. A
// bar height that is negative or not a number counts as 0.
BrowserLayout browser_layout(platform::Size content, double bar_height, bool overlay_open);

// Places the chrome and the tab views from the window's record; nothing when it is gone.
void layout_browser_window(BrowserUi& ui, const std::string& window);

}  // namespace qm::browser
