/*
 * Opens browser windows and tabs on behalf of callers outside the chrome. A plain request is
 * routed to one of three calls on the outside face, while a finished import opens a window on its
 * first address and adds the others as tabs through the host.
 */
#include "browser/commands/entry_points.h"

#include <algorithm>

#include "browser/commands/chrome_host.h"
#include "browser/state/browser_outside.h"
#include "browser/state/browser_state.h"

namespace qm::browser {
namespace {

std::optional<std::string> newest_plain_window(Browser& browser) {
  auto windows = browser.windows.lock();
  std::optional<std::string> label;
  std::uint32_t best = 0;
  for (const auto& [l, w] : *windows) {
    // Testing the label first lets a plain window numbered 0 be taken.
    if (w.is_private || (label && w.n <= best)) continue;
    label = l;
    best = w.n;
  }
  return label;
}

}  // namespace

BrowserEntryPoints::BrowserEntryPoints(BrowserStateHolder& state, ChromeHost& host,
                                       BrowserOutside& outside)
    : state_(state), host_(host), outside_(outside) {}

void BrowserEntryPoints::open_browser_main(std::optional<bool> private_window,
                                           const std::optional<std::string>& url) {
  if (private_window.value_or(false))
    outside_.open_browser_window_gated(url, true);
  else if (!url)
    outside_.show_browser_gated();
  else
    outside_.request_open_url(*url);
}

void BrowserEntryPoints::import_done_main(const std::vector<std::string>& urls) {
  outside_.open_browser_window_gated(
      urls.empty() ? std::nullopt : std::optional<std::string>(urls.front()), false);
  if (urls.size() < 2) return;
  const auto window = newest_plain_window(*state_.browser_state());
  if (!window) return;
  // Index 0 went to the window itself, so the cap counts only the tabs added here: three addresses
  // under a larger cap add indexes 1 and 2.
  const std::size_t end = std::min(urls.size(), 1 + kImportedTabsCap);
  for (std::size_t i = 1; i < end; ++i) host_.create_tab(*window, urls[i], false, std::nullopt);
}

}  // namespace qm::browser
