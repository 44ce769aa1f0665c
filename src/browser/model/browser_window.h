#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qm::browser {

// A pending permission or DRM question, shown in the chrome's info bar.
struct TabPrompt {
  std::string site;
  std::string kind;  // "camera", "display", "microphone", "geolocation", "notifications", "drm"

  friend bool operator==(const TabPrompt&, const TabPrompt&) = default;
};

// An HTTPS upgrade tried in a tab; entries 20 s old are dropped whenever the list is consulted.
struct UpgradeAttempt {
  std::string host;
  std::chrono::steady_clock::time_point at;

  friend bool operator==(const UpgradeAttempt&, const UpgradeAttempt&) = default;
};

struct Tab {
  std::string id;  // "btab-" + window number + "-" + tab number
  std::string url;
  std::string title;  // empty until the page reports one
  bool loading = true;
  bool pinned = false;
  double zoom = 1.0;
  std::uint32_t ads = 0;
  std::uint32_t trackers = 0;
  std::optional<TabPrompt> prompt;
  std::vector<UpgradeAttempt> upgrade_attempts;  // never sent to the chrome
  // The load under way failed or is the engine's error page, which is no visit; the next load
  // started is that error page.
  bool failed_load = false;
  bool error_page_next = false;
  // The person's press that last opened a window from the tab: one press, one new window.
  std::uint64_t used_activation = 0;

  friend bool operator==(const Tab&, const Tab&) = default;
};

// One native browser window, keyed by its label in the windows map.
struct BrowserWindow {
  std::vector<Tab> tabs;              // tab-strip order, pinned tabs first
  std::optional<std::string> active;  // a tab of this window when set
  double bar_height = 84.0;           // logical pixels of the chrome strip
  std::uint32_t n = 0;                // the number in the window's label
  bool is_private = false;
  bool overlay = false;  // the chrome covers the whole window
};

// A tab that can be reopened.
struct ClosedTab {
  std::string window;
  std::string url;
  std::size_t index = 0;  // its place in the tab strip when it was closed

  friend bool operator==(const ClosedTab&, const ClosedTab&) = default;
};

}  // namespace qm::browser
