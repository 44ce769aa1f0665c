#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "config/app_folders.h"
#include "shields/api/shields_service.h"
#include "shields/https_upgrade/site_config_cache.h"
#include "shields/lists/blocklist_updater.h"

namespace qm::shields {

// Everything shields are built from; the program's own comes from shields_settings.
struct ShieldsSettings {
  ShieldsFolders folders;
  BlocklistSource source;
  BlocklistLimits limits{};
  UpdaterTimings timings{};
  std::unique_ptr<UpdaterClock> clock{};  // none: real time
};

// The program's settings: the data folder's "blocklists", the shipped set under `share_dir`,
// the service's list route and the built-in key. Test builds take shorter delays and time-outs
// from QM_SHIELDS_FIRST_CHECK_MS, QM_SHIELDS_INTERVAL_MS, QM_SHIELDS_MANIFEST_TIMEOUT_MS and
// QM_SHIELDS_FILE_TIMEOUT_MS (milliseconds), so that end-to-end runs need not wait minutes.
ShieldsSettings shields_settings(const std::optional<std::filesystem::path>& data_dir,
                                 const std::optional<std::filesystem::path>& share_dir,
                                 const config::EnvLookup& env);

// The folder of the files the program ships: share/com.quillmark.desktop beside the folder of
// the program (an installed prefix) when it exists, else, in test and demo builds, the source
// tree's share/ folder.
std::optional<std::filesystem::path> shipped_share_dir(const std::filesystem::path& program);

// Shields of the process: the engines, the site configuration cache and the updater thread.
class ShieldsRuntime final : public ShieldsService {
 public:
  explicit ShieldsRuntime(ShieldsSettings settings);
  ~ShieldsRuntime() override;

  void init_shields() override;
  std::optional<util::Url> clean_navigation_url(const util::Url& url) override;
  std::optional<util::Url> https_upgrade_url(
      const util::Url& url, const std::set<std::string, std::less<>>& http_ok_sites) override;
  bool is_drm_site(std::string_view host) override;
  std::optional<std::string> lists_version() override;
  RequestVerdict decide_request(const PageRequest& request) override;
  std::optional<ContentRules> content_rules() override;
  // The newest rebuild's common rules; none before one or when its lists name no common filter.
  std::optional<ContentRules> common_rules() const { return shields_.common_rules(); }
  std::optional<std::filesystem::path> blocklist_data_file(std::string_view name) override;

  std::shared_ptr<const EngineSet> current_engines() const { return shields_.current_engines(); }
  // The version of the set in force on disk, read from its manifest without building anything;
  // none without a set or a version. Any thread.
  std::optional<std::string> active_set_version() const;
  // Move on with each rebuild's content rules, and its common rules. Any thread.
  std::uint64_t content_rules_generation() const { return shields_.content_rules_generation(); }
  std::uint64_t common_rules_generation() const { return shields_.common_rules_generation(); }
  // Runs after each rebuild's content rules (or common rules) are stored, on the updater's thread.
  // Set before init_shields; null ends it.
  void set_content_rules_listener(std::function<void()> listener) {
    shields_.set_rules_listener(std::move(listener));
  }

 private:
  ShieldsFolders folders_;
  Shields shields_;
  SiteConfigCache site_config_;
  BlocklistUpdater updater_;
};

}  // namespace qm::shields
