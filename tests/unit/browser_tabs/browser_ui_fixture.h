#pragma once

#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "../browser/browser_fixture.h"
#include "browser/desktop_browser_runtime.h"
#include "browser/menu/browser_menu.h"
#include "browser/model/browser.h"
#include "browser/state/browser_state.h"
#include "browser/state/browser_ui.h"
#include "browser/window_events.h"
#include "config/app_context.h"
#include "config/asset_table.h"
#include "core/app.h"
#include "offline/api/offline_runtime.h"
#include "platform/fake/fake_facilities.h"
#include "support/forward_tab_events.h"
#include "util/worker_pool.h"

namespace qm::browser::testing {

// The browser's windows and tabs on the fake platform, with an error stream of their own, an
// outside that records what it was asked, the menu bar and tab events that a test may wire.
class BrowserUiTest : public ::testing::Test {
 protected:
  // Members are built in the order they are declared, not in the order written here. files must
  // exist before browser takes its environment, and ui comes last, as it refers to the others.
  // Moving a declaration below its user would hand out something not yet built.
  BrowserUiTest()
      : browser(files.env()), ui{app,
                                 browser,
                                 gate,
                                 outside,
                                 tab_events,
                                 menus,
                                 std::make_shared<CountingShields>(shields_made),
                                 &err} {}

  struct CountingShields : BrowserShields {
    explicit CountingShields(int& count) : count(count) {}
    void init_shields() override { ++count; }
    // This refers to the fixture's shields_made, so the count can be read without reaching into
    // the shields object that ui holds.
    int& count;
  };

  struct RecordingOutside final : NoBrowserOutside {
    std::vector<std::string> chrome_init_scripts(const std::string& label) override {
      // The label is part of the script, so a test can tell which chrome the script was made for.
      return {"bridge for " + label};
    }
    void share_session_cookie(const std::string& tab) override { cookie_shared.push_back(tab); }
    void open_signin() override { ++signins; }
    std::vector<std::string> cookie_shared;
    int signins = 0;
  };

  platform::fake::Window* native(const std::string& label) {
    return f.window_side.windows.fake_window(label);
  }
  platform::fake::WebView* view(const std::string& label) {
    return f.window_side.windows.fake_view(label);
  }
  // The window's tab labels, in strip order, and its active tab.
  std::vector<std::string> tabs(const std::string& window) {
    // The ids are copied out while the map is locked. An unknown window gives an empty list, the
    // same as a window without tabs.
    std::vector<std::string> out;
    auto windows = browser.windows.lock();
    if (auto it = windows->find(window); it != windows->end()) {
      for (const Tab& t : it->second.tabs) out.push_back(t.id);
    }
    return out;
  }
  std::optional<std::string> active(const std::string& window) {
    auto windows = browser.windows.lock();
    auto it = windows->find(window);
    // An unknown window and a window without an active tab both come back empty.
    return it == windows->end() ? std::nullopt : it->second.active;
  }
  // A copy of the tab's record.
  std::optional<Tab> record(const std::string& tab) {
    // Searches the tabs of all windows. Being a copy, the result stays valid after the lock is
    // released, but changes made to it do not reach the browser.
    auto windows = browser.windows.lock();
    for (const auto& [label, w] : *windows) {
      for (const Tab& t : w.tabs) {
        if (t.id == tab) return t;
      }
    }
    return std::nullopt;
  }
  std::vector<std::string> pushes() {
    // The list is copied under its own mutex, so a test may compare it while further calls are
    // being recorded.
    std::lock_guard lock(files.calls->mutex);
    return files.calls->pushes;
  }

  platform::fake::Facilities f;
  const config::AppContext context = config::build_context(config::builtin_assets());
  core::App app{f.platform, context, util::WorkerPool::global()};
  BrowserFixture files;
  Browser browser;
  offline::PlaceholderOfflineRuntime gate;
  int shields_made = 0;
  RecordingOutside outside;
  qm::testing::ForwardTabEvents tab_events;
  NoMenuBars menus;
  std::ostringstream err;
  BrowserUi ui;
};

// The runtime with the session gate's placeholder, which runs the browser's halves at once, its
// window events routed, and windows made with the menu bar.
class RuntimeTest : public ::testing::Test {
 protected:
  RuntimeTest() {
    // The gate gets the runtime here and not when it is built, since the runtime itself needs the
    // gate first. By the time this body runs, all members exist.
    gate.set_browser_actions(&runtime);
    f.window_side.windows.add_event_handler(
        [this](const std::string& label, platform::WindowEvent& event) {
          // Sends the fake windows' events through the app's own routing, so a test that acts on a
          // native window also exercises the runtime's answer to it.
          route_window_event(app, runtime, label, event);
        });
  }

  platform::fake::Facilities f;
  const config::AppContext context = config::build_context(config::builtin_assets());
  core::App app{f.platform, context, util::WorkerPool::global()};
  BrowserFixture files;
  BrowserStateHolder state{files.env()};
  offline::PlaceholderOfflineRuntime gate;
  struct SigninCount final : NoBrowserOutside {
    void open_signin() override { ++signins; }
    int signins = 0;
  } outside;
  NoTabEvents tab_events;
  RecordMenuBars menus;
  DesktopBrowserRuntime runtime{app, state, gate, outside, tab_events, menus};
};

}  // namespace qm::browser::testing
