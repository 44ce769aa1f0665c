/*
 * Loads the configuration on first request and shares it afterwards; a caller's pointer keeps its
 * configuration alive even after a clear.
 */
#include "shields/https_upgrade/site_config_cache.h"

#include <mutex>

namespace qm::shields {

std::shared_ptr<const SiteConfig> SiteConfigCache::get(const std::function<SiteConfig()>& load) {
  {
    std::shared_lock lock(mutex_);
    if (config_) return config_;
  }
  auto loaded = std::make_shared<const SiteConfig>(load());
  std::unique_lock lock(mutex_);
  config_ = loaded;
  return loaded;
}

void SiteConfigCache::clear() {
  std::unique_lock lock(mutex_);
  config_.reset();
}

}  // namespace qm::shields
