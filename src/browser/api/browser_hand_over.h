#pragma once

#include <optional>
#include <string>

namespace qm::browser {

// What the shell hands to the browser from the main window's page. UI thread.
class BrowserHandOver {
 public:
  virtual ~BrowserHandOver() = default;
  // A private window (with the URL when one is given), else the URL in the browser, else the
  // browser as it stands. `url` is an "https://" URL of 8 to 4095 bytes; failures stay inside
  // the browser.
  virtual void open_browser_main(std::optional<bool> private_window,
                                 const std::optional<std::string>& url) = 0;
};

// Stands in until the browser is built: opens nothing.
class NoBrowserHandOver final : public BrowserHandOver {
 public:
  void open_browser_main(std::optional<bool>, const std::optional<std::string>&) override {}
};

}  // namespace qm::browser
