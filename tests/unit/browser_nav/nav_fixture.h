/*
 * Builds the browser record that navigation tests act on and gathers what the code reports back.
 * env() joins the record, the shields and the clock for the code under test, and refreshed
 * collects the tab labels handed to its last callback.
 */
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "browser/model/browser.h"
#include "browser/navigation/tab_navigation.h"
#include "support/fake_shields.h"
#include "unit/browser/browser_fixture.h"
#include "util/url.h"

namespace qm::browser::testing {

// A browser with one normal window ("browser-1": tabs btab-1-2, btab-1-3) and one private
// window ("browser-4": btab-4-5), the fake shields and a clock the test moves.
class NavFixture {
 public:
  // files must stay declared before state, whose construction already uses files.env().
  NavFixture() : state(std::make_shared<Browser>(files.env())) {
    auto windows = state->windows.lock();
    (*windows)["browser-1"] = window_with(1, {"https://start.test/", "about:blank"});
    BrowserWindow priv = window_with(4, {"about:blank"});
    priv.is_private = true;
    (*windows)["browser-4"] = priv;
  }

  NavigationEnv env() {
    // Both callbacks hold this, so the environment must not outlive the fixture.
    return NavigationEnv{*state, shields, [this] { return clock; },
                         [this](const std::string& tab) { refreshed.push_back(tab); }};
  }

  // Returns a copy made under the lock; an unknown label gives a default Tab, so compare the id
  // where that matters.
  Tab tab(const std::string& label) {
    auto windows = state->windows.lock();
    for (auto& [_, w] : *windows) {
      for (const Tab& t : w.tabs) {
        if (t.id == label) return t;
      }
    }
    return {};
  }
  bool sites_written() const { return std::filesystem::exists(files.file("sites.json")); }

  BrowserFixture files;
  std::shared_ptr<Browser> state;
  qm::testing::FakeShields shields;
  // Stands still until a test assigns to it.
  std::chrono::steady_clock::time_point clock{std::chrono::hours(1)};
  std::vector<std::string> refreshed;
};

}  // namespace qm::browser::testing
