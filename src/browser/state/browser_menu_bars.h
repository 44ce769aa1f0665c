#pragma once

#include <optional>

#include "platform/menu.h"

namespace qm::browser {

struct Browser;

// The menu bar of a browser window, built from the browser's record when the window is made.
// `RecordMenuBars` (menu/) is the one in the program. UI thread.
class BrowserMenuBars {
 public:
  virtual ~BrowserMenuBars() = default;
  virtual std::optional<platform::Menu> menu_bar(Browser& browser) = 0;
};

// Windows without a menu bar.
class NoMenuBars final : public BrowserMenuBars {
 public:
  std::optional<platform::Menu> menu_bar(Browser&) override { return std::nullopt; }
};

}  // namespace qm::browser
