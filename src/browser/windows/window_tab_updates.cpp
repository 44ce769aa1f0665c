/*
 * Small reads and changes of a single tab, each done as one step under the windows lock through a
 * shared lookup. The lookup gives nothing when the tab is missing, which callers pass on or
 * ignore.
 */
#include "browser/windows/window_tab_updates.h"

#include <algorithm>
#include <cmath>

#include "browser/model/browser.h"
#include "browser/model/labels.h"
#include "browser/settings/site_lookup.h"

namespace qm::browser {

namespace {

// Runs `act` on the tab under the windows lock; none when the tab is not found.
template <typename Act>
auto with_tab(Browser& b, std::string_view tab_label, Act act)
    -> std::optional<decltype(act(std::declval<Tab&>()))> {
  const auto window_label = window_label_of_tab(tab_label);
  if (!window_label) return std::nullopt;
  auto windows = b.windows.lock();
  auto it = windows->find(*window_label);
  if (it == windows->end()) return std::nullopt;
  for (Tab& t : it->second.tabs) {
    // `act` runs with the windows lock held, so it must not take that lock itself. It must also
    // return a value, as the result is wrapped in an optional.
    if (t.id == tab_label) return act(t);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::pair<std::uint32_t, std::uint32_t>> tab_counts(Browser& b,
                                                                  std::string_view tab_label) {
  return with_tab(b, tab_label, [](Tab& t) { return std::pair{t.ads, t.trackers}; });
}

double next_zoom(double zoom, double delta) {
  // A delta of 0 is the reset to 100%, and non-finite input ends there too. Otherwise steps land
  // on tenths, so float error does not build up: 1.0 plus 0.1 gives 1.1, and 3.0 plus 0.1 is held
  // at 3.0.
  if (delta == 0 || !std::isfinite(zoom) || !std::isfinite(delta)) return 1.0;
  // std::round rounds halves away from zero.
  const double stepped = std::round((zoom + delta) * 10) / 10;
  return std::clamp(stepped, 0.3, 3.0);
}

std::pair<bool, double> set_tab_zoom(Browser& b, std::string_view tab_label, double delta) {
  const auto zoom =
      with_tab(b, tab_label, [&](Tab& t) { return t.zoom = next_zoom(t.zoom, delta); });
  if (!zoom) return {false, 0.0};
  return {true, *zoom};
}

std::optional<bool> note_upgrade_attempt(Browser& b, std::string_view tab_label,
                                         const std::string& site,
                                         std::chrono::steady_clock::time_point now) {
  return with_tab(b, tab_label, [&](Tab& t) {
    // Expired attempts of every host go first, so the list stays short and the count below covers
    // only the current window.
    std::erase_if(t.upgrade_attempts,
                  [&](const UpgradeAttempt& a) { return now - a.at >= kUpgradeWindow; });
    const auto same = std::count_if(t.upgrade_attempts.begin(), t.upgrade_attempts.end(),
                                    [&](const UpgradeAttempt& a) { return a.host == site; });
    t.upgrade_attempts.push_back({site, now});
    // The count was taken before this attempt was added, so the third attempt for one site within
    // the window is the first to answer true.
    return same >= 2;
  });
}

void reset_tab_for_navigation(Browser& b, std::string_view tab_label, const std::string& new_site,
                              const std::string& new_url) {
  with_tab(b, tab_label, [&](Tab& t) {
    t.prompt.reset();
    // Loading the same address again keeps the counts, while the prompt is cleared either way.
    if (site_host(t.url) != new_site || t.url != new_url) {
      t.ads = 0;
      t.trackers = 0;
    }
    return true;
  });
}

void set_tab_prompt(Browser& b, std::string_view tab_label, const std::string& site) {
  with_tab(b, tab_label, [&](Tab& t) {
    t.prompt = TabPrompt{site, "drm"};
    return true;
  });
}

}  // namespace qm::browser
