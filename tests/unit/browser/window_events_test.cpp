/*
 * Sends window events through route_window_event and checks which ones lead to a new browser
 * layout. Both the label and the event kind decide: the window has to be a browser window and its
 * content area has to have changed.
 */
#include "browser/window_events.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser/api/browser_runtime.h"
#include "config/app_context.h"
#include "config/asset_table.h"
#include "platform/fake/fake_facilities.h"
#include "util/worker_pool.h"

namespace qm::browser {
namespace {

// Takes the placeholder's behaviour for everything else and notes the label of each layout
// request.
struct LayoutRecorder : PlaceholderBrowserRuntime {
  std::vector<std::string> laid_out;
  void layout_browser_window(const std::string& label) override { laid_out.push_back(label); }
};

// The layout follows the content area (below the menu bar), not the window's outer size.
TEST(BrowserWindowEvents, LayoutRerunsWhenTheContentAreaOfABrowserWindowChanges) {
  using Kind = platform::WindowEvent::Kind;
  struct Case {
    const char* label;
    Kind kind;
    bool laid_out;
  };
  const Case cases[] = {
      {"browser-1", Kind::content_resized, true},
      {"browser-1", Kind::resized, false},
      {"main", Kind::content_resized, false},
      {"doc-1", Kind::content_resized, false},
  };
  platform::fake::Facilities f;
  const config::AppContext context = config::build_context(config::builtin_assets());
  core::App app{f.platform, context, util::WorkerPool::global()};
  // The app is shared by the cases, but each gets a new recorder, so the count is exactly 0 or 1.
  for (const Case& c : cases) {
    LayoutRecorder browser;
    platform::WindowEvent event(c.kind);
    route_window_event(app, browser, c.label, event);
    EXPECT_EQ(browser.laid_out.size(), c.laid_out ? 1u : 0u) << c.label;
  }
}

}  // namespace
}  // namespace qm::browser
