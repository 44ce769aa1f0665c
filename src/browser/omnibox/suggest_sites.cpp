/*
 * Finds, parses and caches the list of well-known sites. The cache asks the shields service for
 * the file, reads it on first use and then hands the same immutable list to each caller. Entries
 * keep the order of the file, which suggest uses as their rank.
 */
#include "browser/omnibox/suggest_sites.h"

#include "util/read_file.h"

namespace qm::browser {

std::optional<std::filesystem::path> ShippedDataFiles::blocklist_data_file(std::string_view name) {
  std::filesystem::path p = folder_ / std::string(name);
  std::error_code ec;
  // The error_code form keeps a file system error from throwing, so it reads as no file.
  if (!std::filesystem::is_regular_file(p, ec)) return std::nullopt;
  return p;
}

std::vector<SiteEntry> parse_site_list(std::string_view text) {
  std::vector<SiteEntry> out;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    const auto t1 = line.find('\t');
    if (t1 == std::string_view::npos) continue;
    const auto t2 = line.find('\t', t1 + 1);
    if (t2 == std::string_view::npos) continue;
    const auto t3 = line.find('\t', t2 + 1);
    SiteEntry e;
    e.host = std::string(line.substr(0, t1));
    e.label = e.host.substr(0, e.host.find('.'));
    e.title = std::string(line.substr(t1 + 1, t2 - t1 - 1));
    // A third tab is optional and ends the URL, with anything after it ignored. Without one, npos
    // as the length takes the rest of the line.
    e.url = std::string(line.substr(t2 + 1, t3 == std::string_view::npos ? t3 : t3 - t2 - 1));
    out.push_back(std::move(e));
  }
  return out;
}

std::shared_ptr<const std::vector<SiteEntry>> SiteListCache::get(shields::ShieldsService& shields) {
  {
    std::lock_guard lock(mutex_);
    if (list_) return list_;
  }
  // Read without the lock; when two first calls race, the first stored list wins.
  std::vector<SiteEntry> entries;
  if (auto path = shields.blocklist_data_file(kSiteListFile)) {
    if (auto text = util::read_file(*path)) entries = parse_site_list(*text);
  }
  std::lock_guard lock(mutex_);
  // An unreadable file stores an empty list, which is then kept, so later calls do not try the
  // file again.
  if (!list_) list_ = std::make_shared<const std::vector<SiteEntry>>(std::move(entries));
  return list_;
}

}  // namespace qm::browser
