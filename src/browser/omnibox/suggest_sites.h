#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::browser {

// Finds a data file of the block-list sets: the active set's copy first, then the one that comes
// with the program. Any thread.
class BlocklistDataFiles {
 public:
  virtual ~BlocklistDataFiles() = default;
  virtual std::optional<std::filesystem::path> blocklist_data_file(std::string_view name) = 0;
};

// Until block-list sets exist: the program's resource folder only.
class ShippedDataFiles final : public BlocklistDataFiles {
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
  std::shared_ptr<const std::vector<SiteEntry>> get(BlocklistDataFiles& files);

 private:
  std::mutex mutex_;
  std::shared_ptr<const std::vector<SiteEntry>> list_;
};

}  // namespace qm::browser
