#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/web_view.h"

namespace qm::browser {

// The fixed scripts every tab page runs at document start in its own world. The two reporters
// talk through the page-world handler "qmshields" and stop at once where a page has none.

// Every frame: noise on canvas, audio and graphics-card readings, seeded afresh on each load.
std::string_view fingerprint_noise_script();
// Top frame only: tells of resources that failed to load, each report with
// `report_key` (hexadecimal digits, else none), which the tab takes from its current page only.
std::string request_counter_script(std::string_view report_key);
// Top frame only: tells of encrypted-media use, with `report_key`.
std::string drm_watcher_script(std::string_view report_key);
// Every frame, ahead of the others, for a document whose site has fingerprinting protection
// switched off. The switch cannot be changed by the page: a tracker that could set it would
// switch the noise off for itself.
std::string_view fingerprinting_off_script();

// The page scripts of a tab whose document belongs to a site with (`fingerprinting`) or without
// fingerprinting protection, in the order they run; the reporters send `report_key`.
std::vector<platform::PageScript> tab_page_scripts(bool fingerprinting,
                                                   std::string_view report_key);

}  // namespace qm::browser
