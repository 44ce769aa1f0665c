#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>

#include "shields/api/content_rules.h"
#include "shields/lists/blocklist_folders.h"
#include "shields/lists/engine_set.h"

namespace qm::shields {

// The engines and rules in force, replaced whole by each rebuild and never changed in place: a
// reader copies the shared reference under the lock and checks on its copy, so a rebuild never
// waits for checks (nor they for it). Written by the updater thread only.
class Shields {
 public:
  // None before the first build.
  std::shared_ptr<const EngineSet> current_engines() const;
  std::optional<ContentRules> content_rules() const;
  // The common rules of the newest rebuild (build_common_rules), kept beside the whole set's:
  // a reader that comes late still finds them.
  std::optional<ContentRules> common_rules() const;
  // Move on with each stored set of content rules, and of common rules: a cheap way to see that
  // new ones are there.
  std::uint64_t content_rules_generation() const { return rules_generation_.load(); }
  std::uint64_t common_rules_generation() const { return common_generation_.load(); }

  void store_engines(std::shared_ptr<const EngineSet> engines);
  // Stores the rules (common ones apart), then tells the listener (on the storing thread).
  void store_content_rules(ContentRules rules);
  // Runs after each store of content rules, on the thread that stored them; one listener, set
  // before the rules can change.
  void set_rules_listener(std::function<void()> listener);

 private:
  mutable std::shared_mutex engines_mutex_;
  std::shared_ptr<const EngineSet> engines_;
  // Taken only after the engines lock has been let go, never both at once.
  mutable std::mutex rules_mutex_;
  std::optional<ContentRules> rules_;
  std::optional<ContentRules> common_;
  std::atomic<std::uint64_t> rules_generation_{0};
  std::atomic<std::uint64_t> common_generation_{0};
  std::mutex listener_mutex_;
  std::function<void()> listener_;
};

// Builds the common rules (build_common_rules), new engines, then new content rules, from the
// set in force and stores each as soon as it is built; leaves everything as it was when there
// is no set.
void rebuild_engines(Shields& shields, const ShieldsFolders& folders);

}  // namespace qm::shields
