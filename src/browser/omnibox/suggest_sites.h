#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shields/api/shields_service.h"

namespace qm::browser {

// Shields that know only the data files of one folder (the shipped set's); nothing else is
// cleaned, upgraded or blocked.
class ShippedDataFiles final : public shields::UnavailableShieldsService {
 public:
  explicit ShippedDataFiles(std::filesystem::path folder) : folder_(std::move(folder)) {}
  std::optional<std::filesystem::path> blocklist_data_file(std::string_view name) override;

 private:
  std::filesystem::path folder_;
};

inline constexpr std::string_view kSiteListFile = "sites.tsv";

// One line of the well-known site list.
struct SiteEntry {
  std::string host;
  std::string label;  // the host up to its first "."
  std::string title;
  std::string url;
  friend bool operator==(const SiteEntry&, const SiteEntry&) = default;
};

// "sites.tsv": UTF-8 lines of host, title and url separated by TAB; text after a third TAB, a
// trailing CR, empty lines, lines beginning "#" and lines with fewer than two TABs go.
std::vector<SiteEntry> parse_site_list(std::string_view text);

// The site list, read on first use and kept for the run (a new file counts after a restart); a
// file that cannot be read gives an empty list. Any thread.
class SiteListCache {
 public:
  std::shared_ptr<const std::vector<SiteEntry>> get(shields::ShieldsService& shields);

 private:
  std::mutex mutex_;
  std::shared_ptr<const std::vector<SiteEntry>> list_;
};

}  // namespace qm::browser
