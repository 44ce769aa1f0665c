#pragma once

// A seeded corpus of the requests real page loads make: a few hundred plausible sites, each page
// with its document, first-party assets and APIs, CDN hosts and third-party services (analytics,
// ads, fonts, video, widgets), query strings of realistic length, and tracking parameters on
// about 13% of the requests. About half the requests go to the page's own site. The same seed
// gives the same corpus on every machine.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qm::bench {

struct PageRequest {
  std::string url;
  std::string source_url;  // the page or frame that makes the request
  std::string type;        // a filter request type name
};

inline constexpr std::uint64_t kPageLoadSeed = 30;

std::vector<PageRequest> make_page_loads(std::size_t count, std::uint64_t seed = kPageLoadSeed);

}  // namespace qm::bench
