/*
 * Computes the rectangles of a window's chrome and active tab, then applies them to the native
 * views. The arithmetic stands apart from the window record and the views. Placement copies what
 * it needs from the record under the lock and touches the views only after releasing it.
 */
#include "browser/windows/layout.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "browser/model/browser.h"
#include "browser/model/labels.h"
#include "browser/state/browser_ui.h"
#include "platform/window.h"

namespace qm::browser {

platform::Size layout_content_size(std::optional<platform::Size> content) {
  if (!content || content->width <= 0 || content->height <= 0) return {1280, 840};
  return *content;
}

BrowserLayout browser_layout(platform::Size content, double bar_height, bool overlay_open) {
  // The chrome page reports its height; an absurd one must not push the tab off any screen.
  const double limited = std::isfinite(bar_height) ? std::clamp(bar_height, 0.0, 1e6) : 0.0;
  // The clamp keeps the value within int range, and infinity has become 0 like NaN. With content
  // 1280 × 840 and a bar of 84, the tab gets y 84 and height 756; with height 100 it gets 50, not
  // 16.
  const int bar = static_cast<int>(std::lround(limited));
  BrowserLayout out;
  out.chrome = {0, 0, content.width, overlay_open ? content.height : bar};
  out.tab = {0, bar, content.width, std::max(content.height - bar, 50)};
  return out;
}

void layout_browser_window(BrowserUi& ui, const std::string& label) {
  platform::Window* window = ui.app.platform.windows.window(label);
  if (!window) return;
  const platform::Size content = layout_content_size(window->content_size());
  double bar = 84.0;
  bool overlay = false;
  std::optional<std::string> active;
  std::vector<std::string> tabs;
  {
    auto windows = ui.browser.windows.lock();
    auto it = windows->find(label);
    if (it == windows->end()) return;
    bar = it->second.bar_height;
    overlay = it->second.overlay;
    active = it->second.active;
    for (const Tab& t : it->second.tabs) tabs.push_back(t.id);
  }
  const BrowserLayout layout = browser_layout(content, bar, overlay);
  if (auto chrome = chrome_label(label)) {
    if (platform::WebView* view = window->web_view(*chrome)) view->set_bounds(layout.chrome);
  }
  for (const std::string& tab : tabs) {
    platform::WebView* view = window->web_view(tab);
    if (!view) continue;
    // With no active tab this matches nothing and all are hidden. Hidden tabs keep their old
    // bounds, so a layout must follow a change of active tab.
    if (active == tab) {
      view->set_bounds(layout.tab);
      view->set_visible(true);
    } else {
      view->set_visible(false);
    }
  }
}

}  // namespace qm::browser
