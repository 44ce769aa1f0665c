#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "browser/model/visit.h"

namespace qm::browser {

// The newest `limit` visits of an oldest-first list whose URL or title holds `query` (compared
// in Unicode lower case, as the suggestions compare; an empty query keeps every visit), newest
// first. Runs on every key the
// history page's search box takes.
std::vector<Visit> query_history(const std::vector<Visit>& visits, std::string_view query,
                                 std::size_t limit);

struct TopSite {
  std::string site;   // site key
  std::string url;    // "https://" or "http://" + key + "/"
  std::string title;  // of the first visit of the site

  friend bool operator==(const TopSite&, const TopSite&) = default;
};

inline constexpr std::size_t kTopSites = 8;

// The sites with the most visits (all visits of one site key added up, saturating), at most
// kTopSites; sites with equal counts keep the order of their first visit.
std::vector<TopSite> top_sites(const std::vector<Visit>& visits);

}  // namespace qm::browser
