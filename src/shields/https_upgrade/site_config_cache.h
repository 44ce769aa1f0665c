#pragma once

#include <functional>
#include <memory>
#include <shared_mutex>

#include "shields/https_upgrade/site_config.h"

namespace qm::shields {

// The site configuration of the list set in force, read once and kept until a new set is
// installed. The lock is held only to copy or store the shared value; the file is read outside
// it, so two threads finding it empty may both read it (the later store wins, same content).
class SiteConfigCache {
 public:
  // The kept configuration, else what `load` gives, which is then kept (an empty one too).
  std::shared_ptr<const SiteConfig> get(const std::function<SiteConfig()>& load);
  // The next `get` loads again.
  void clear();

 private:
  std::shared_mutex mutex_;
  std::shared_ptr<const SiteConfig> config_;
};

}  // namespace qm::shields
