#pragma once

#include <optional>
#include <string>
#include <vector>

#include "browser/api/browser_hand_over.h"

namespace qm::browser {

class BrowserStateHolder;
class ChromeHost;
class BrowserOutside;

// At most this many further tabs of an import are opened; the rest are dropped.
inline constexpr std::size_t kImportedTabsCap = 60;

// Where other parts of the program open the browser. UI thread.
class BrowserEntryPoints final : public BrowserHandOver {
 public:
  BrowserEntryPoints(BrowserStateHolder& state, ChromeHost& host, BrowserOutside& outside);

  // The shell's "open_browser": a private window (with the URL when given), else the URL as a
  // tab, else the browser brought forward or opened.
  void open_browser_main(std::optional<bool> private_window,
                         const std::optional<std::string>& url) override;
  // The tabs an import brought: a plain window opened with the first through the gate, the
  // next ones (up to the cap) as background tabs at the end of the plain window with the
  // highest number; none when there is no plain window yet.
  void import_done_main(const std::vector<std::string>& urls);

 private:
  BrowserStateHolder& state_;
  ChromeHost& host_;
  BrowserOutside& outside_;
};

}  // namespace qm::browser
