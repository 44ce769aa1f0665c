#include "shields/lists/shields_state.h"

namespace qm::shields {

std::shared_ptr<const EngineSet> Shields::current_engines() const {
  std::shared_lock lock(engines_mutex_);
  return engines_;
}

std::optional<ContentRules> Shields::content_rules() const {
  std::lock_guard lock(rules_mutex_);
  return rules_;
}

std::optional<ContentRules> Shields::common_rules() const {
  std::lock_guard lock(rules_mutex_);
  return common_;
}

void Shields::store_engines(std::shared_ptr<const EngineSet> engines) {
  std::unique_lock lock(engines_mutex_);
  engines_.swap(engines);
  // The old set is let go after the lock, when its last reader is done with it.
  lock.unlock();
}

void Shields::store_content_rules(ContentRules rules) {
  {
    std::lock_guard lock(rules_mutex_);
    const bool common = rules.common_only;
    (common ? common_ : rules_) = std::move(rules);
    ++(common ? common_generation_ : rules_generation_);
  }
  std::lock_guard lock(listener_mutex_);
  if (listener_) listener_();
}

void Shields::set_rules_listener(std::function<void()> listener) {
  std::lock_guard lock(listener_mutex_);
  listener_ = std::move(listener);
}

void rebuild_engines(Shields& shields, const ShieldsFolders& folders) {
  const auto folder = active_blocklists_dir(folders);
  if (!folder) return;
  const std::string version = blocklist_version(*folder).value_or("");
  // Seconds instead of minutes: tabs without lists block the most common ads and trackers while
  // the whole set is built and compiled.
  if (auto common = build_common_rules(*folder, version)) {
    shields.store_content_rules(std::move(*common));
  }
  shields.store_engines(std::make_shared<const EngineSet>(build_engine_set(*folder, version)));
  shields.store_content_rules(build_content_rules(*folder, version));
}

}  // namespace qm::shields
