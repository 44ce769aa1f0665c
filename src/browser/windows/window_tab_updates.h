#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace qm::browser {

struct Browser;

// Lookups and updates of one tab by its label. Each finds the window from the label, takes the
// windows lock, acts on the first tab with that id and releases the lock; an unknown tab or
// window changes nothing and answers none (false for set_tab_zoom).

// (ads, trackers)
std::optional<std::pair<std::uint32_t, std::uint32_t>> tab_counts(Browser& browser,
                                                                  std::string_view tab_label);

// The zoom after a step: 1.0 for a delta of exactly 0; else (zoom + delta) rounded to one
// decimal (halves away from zero, so repeated steps do not drift), kept within 0.3 … 3.0. A
// zoom or delta that is not a finite number gives 1.0.
double next_zoom(double zoom, double delta);
// Stores next_zoom: (true, the new zoom), or (false, 0).
std::pair<bool, double> set_tab_zoom(Browser& browser, std::string_view tab_label, double delta);

// Recent HTTPS upgrades in a tab, by site key: drops attempts 20 s old or older, counts those
// left for `site`, then records (site, now). True when that count was 2 or more (the third
// upgrade within 20 s: the site loops).
inline constexpr std::chrono::seconds kUpgradeWindow{20};
std::optional<bool> note_upgrade_attempt(Browser& browser, std::string_view tab_label,
                                         const std::string& site,
                                         std::chrono::steady_clock::time_point now);

// Before a navigation: clears the prompt; keeps the ad and tracker counts only for the same URL
// (same text and the same site key), else sets them to 0.
void reset_tab_for_navigation(Browser& browser, std::string_view tab_label,
                              const std::string& new_site, const std::string& new_url);
// The DRM notice: prompt := {site, "drm"}, replacing a pending one.
void set_tab_prompt(Browser& browser, std::string_view tab_label, const std::string& site);

}  // namespace qm::browser
