#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "browser/navigation/navigation_shields.h"
#include "browser/omnibox/suggest_sites.h"
#include "shields/api/shields_service.h"

namespace qm::app {

// What the tab navigation policy and the suggestions ask of shields, answered by the program's
// ShieldsService. Until the program sets one, a service that changes and knows nothing stands in;
// a data file the service does not have comes from `fallback` when given. Any thread.
class ShieldsNavigation final : public browser::NavigationShields,
                                public browser::BlocklistDataFiles {
 public:
  explicit ShieldsNavigation(std::unique_ptr<browser::BlocklistDataFiles> fallback = nullptr);

  // The service to ask from now on; null goes back to the stand-in. It must outlive its use.
  void set_service(shields::ShieldsService* service);

  std::optional<std::string> clean_navigation_url(const std::string& url) override;
  std::optional<std::string> https_upgrade_url(const std::string& url,
                                               const std::set<std::string>& http_ok) override;
  bool is_drm_site(const std::string& host) override;
  std::optional<std::filesystem::path> blocklist_data_file(std::string_view name) override;

 private:
  shields::ShieldsService& service();

  shields::UnavailableShieldsService unavailable_;
  std::atomic<shields::ShieldsService*> service_{nullptr};
  std::unique_ptr<browser::BlocklistDataFiles> fallback_;
};

}  // namespace qm::app
