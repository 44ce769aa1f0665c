#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::browser {

// A tab's navigations by index, and the selected index of each tab, as a session file
// records them.
using SnssNavigations = std::map<std::int32_t, std::string>;
using SnssSelection = std::map<std::int32_t, std::int32_t>;

// The tab's URL: the selected navigation when the tab has one at that index, otherwise its
// highest-index navigation; none for a tab without navigations.
std::optional<std::string> snss_tab_urls(std::int32_t tab, const SnssNavigations& navigations,
                                         const SnssSelection& selection);

// The open tabs of a Chromium-family session file ("SNSS", a version, then commands of a
// 16-bit size, an id and a payload): navigations (id 6) with an http(s) UTF-8 URL, selections
// (id 7) and closed tabs (id 16). Tabs in ascending id order, closed ones left out. A damaged
// or cut file gives the tabs read before the damage; anything else gives none. At most
// kMaxImportEntries tabs.
std::vector<std::string> read_snss_tabs(std::string_view bytes);

}  // namespace qm::browser
