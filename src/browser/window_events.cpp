/*
 * Sorts native window events by kind and hands them to the browser runtime. Only the resize case
 * tests the label prefix here; destroyed and focus events go on with whatever label they carry,
 * and other kinds are dropped.
 */
#include "browser/window_events.h"

#include "browser/api/browser_runtime.h"
#include "core/window_labels.h"

namespace qm::browser {

void route_window_event(core::App& app, BrowserRuntime& browser, const std::string& label,
                        platform::WindowEvent& event) {
  using Kind = platform::WindowEvent::Kind;
  switch (event.kind) {
    case Kind::content_resized:  // the area below the menu bar, where the views go
      if (label.starts_with(core::kBrowserWindowPrefix)) browser.layout_browser_window(label);
      break;
    case Kind::destroyed:
      browser.on_browser_window_destroyed(app, label);
      break;
    case Kind::focus_changed:
      browser.on_browser_window_focused(app, label, event.focused);
      break;
    default:
      break;
  }
}

}  // namespace qm::browser
