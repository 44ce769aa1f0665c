/*
 * Searches the visit list and ranks its sites, working on a list the caller keeps locked or
 * unchanged. Both functions return copies, so their results stay valid after the caller lets go of
 * the list.
 */
#include "browser/pageops/history_query.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <unordered_map>

#include "browser/omnibox/suggest_text.h"
#include "browser/settings/site_lookup.h"
#include "util/text.h"

namespace qm::browser {

namespace {

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The cast matters where char is signed: bytes from 0x80 up would be negative there and pass as
// ASCII.
bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Whether `text` holds the lower-case `needle` in any case. ASCII text is compared without a
// copy (the search runs on every key typed into the history page); other text is folded as the
// address bar's suggestions fold it.
bool holds(std::string_view text, std::string_view needle) {
  if (!is_ascii(text)) return unicode_lower(text).find(needle) != std::string::npos;
  if (needle.size() > text.size()) return false;
  // Needs a needle that is not empty; query_history tests for that before calling.
  const char first = needle.front();
  // For "GitHub" and "hub" the last start tried is 3, where "Hub" matches.
  for (std::size_t i = 0; i + needle.size() <= text.size(); ++i) {
    if (lower(text[i]) != first) continue;
    std::size_t k = 1;
    while (k < needle.size() && lower(text[i + k]) == needle[k]) ++k;
    if (k == needle.size()) return true;
  }
  return false;
}

}  // namespace

std::vector<Visit> query_history(const std::vector<Visit>& visits, std::string_view query,
                                 std::size_t limit) {
  std::vector<Visit> out;
  const std::string q = unicode_lower(query);
  // Walking backwards gives newest first and lets the search stop once the limit is reached.
  for (auto it = visits.rbegin(); it != visits.rend() && out.size() < limit; ++it) {
    if (q.empty() || holds(it->url, q) || holds(it->title, q)) out.push_back(*it);
  }
  return out;
}

std::vector<TopSite> top_sites(const std::vector<Visit>& visits) {
  struct Record {
    std::string site, url, title;
    std::uint32_t count = 0;
  };
  std::vector<Record> records;  // in the order of each site's first visit
  // Holds positions rather than pointers, since `records` may move as it grows.
  std::unordered_map<std::string, std::size_t> index;
  for (const Visit& v : visits) {
    std::string key = site_host(v.url);
    if (key.empty()) continue;
    auto [it, fresh] = index.try_emplace(key, records.size());
    if (fresh) records.push_back({key, v.url, v.title, 0});
    Record& r = records[it->second];
    // The sum stops at the maximum instead of wrapping: with 3 left and 10 visits to add, only 3
    // are added.
    const std::uint32_t room = std::numeric_limits<std::uint32_t>::max() - r.count;
    r.count += std::min(room, v.visits);
  }
  std::stable_sort(records.begin(), records.end(),
                   [](const Record& a, const Record& b) { return a.count > b.count; });
  std::vector<TopSite> out;
  for (const Record& r : records) {
    if (out.size() == kTopSites) break;
    // The scheme comes from the site's first visit; anything but plain http gives https.
    const char* scheme = r.url.starts_with("http://") ? "http://" : "https://";
    out.push_back({r.site, scheme + r.site + "/", r.title});
  }
  return out;
}

}  // namespace qm::browser
