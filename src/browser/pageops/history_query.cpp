#include "browser/pageops/history_query.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <unordered_map>

#include "browser/settings/site_lookup.h"
#include "util/text.h"

namespace qm::browser {

std::vector<Visit> query_history(const std::vector<Visit>& visits, std::string_view query,
                                 std::size_t limit) {
  std::vector<Visit> out;
  const std::string q = util::ascii_lower(query);
  for (auto it = visits.rbegin(); it != visits.rend() && out.size() < limit; ++it) {
    if (q.empty() || util::ascii_lower(it->url).find(q) != std::string::npos ||
        util::ascii_lower(it->title).find(q) != std::string::npos)
      out.push_back(*it);
  }
  return out;
}

std::vector<TopSite> top_sites(const std::vector<Visit>& visits) {
  struct Record {
    std::string site, url, title;
    std::uint32_t count = 0;
  };
  std::vector<Record> records;  // in the order of each site's first visit
  std::unordered_map<std::string, std::size_t> index;
  for (const Visit& v : visits) {
    std::string key = site_host(v.url);
    if (key.empty()) continue;
    auto [it, fresh] = index.try_emplace(key, records.size());
    if (fresh) records.push_back({key, v.url, v.title, 0});
    Record& r = records[it->second];
    const std::uint32_t room = std::numeric_limits<std::uint32_t>::max() - r.count;
    r.count += std::min(room, v.visits);
  }
  std::stable_sort(records.begin(), records.end(),
                   [](const Record& a, const Record& b) { return a.count > b.count; });
  std::vector<TopSite> out;
  for (const Record& r : records) {
    if (out.size() == kTopSites) break;
    const char* scheme = r.url.starts_with("http://") ? "http://" : "https://";
    out.push_back({r.site, scheme + r.site + "/", r.title});
  }
  return out;
}

}  // namespace qm::browser
