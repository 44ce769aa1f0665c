#pragma once

// The content rules in force, compiled for the tab views as each rebuild stores them.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/event_loop.h"
#include "platform/web_context.h"
#include "shields/api/content_filters.h"
#include "shields/content_blocking/compiled_rules.h"
#include "shields/shields_runtime.h"
#include "util/worker_pool.h"

namespace qm::shields {

// Each set of content rules the runtime stores is taken on the UI thread, loaded or compiled
// by the cache in the filter store under `folder` (large groups split on `pool`), and then the
// subscribers hear of it. A rebuild's common rules go ahead of its set only while the tabs have
// no lists at all (a fresh profile, a new program version). UI thread; the runtime outlives this.
class ContentFilterUpdates final : public ContentFilters {
 public:
  ContentFilterUpdates(ShieldsRuntime& runtime, platform::EventLoop& loop,
                       platform::WebContext& web, std::filesystem::path folder,
                       std::string program_version, util::WorkerPool& pool);
  ~ContentFilterUpdates() override;
  ContentFilterUpdates(const ContentFilterUpdates&) = delete;
  ContentFilterUpdates& operator=(const ContentFilterUpdates&) = delete;

  FilterList filters_for(RuleGroups groups) override;
  std::uint64_t subscribe(std::function<void()> changed) override;
  void unsubscribe(std::uint64_t id) override;
  // The first call loads the lists the store keeps for the set in force; `go` waits until the
  // store has answered (with the lists, or that it has none), so that a tab never loads without
  // lists that are on disk. kStoredListsWaitMs only bounds a store that never answers.
  void when_ready(std::function<void()> go) override;

  static constexpr unsigned kStoredListsWaitMs = 120'000;

 private:
  void take_rules();
  void take_common_rules();
  void open_cache();
  void lists_landed(CompiledRules compiled);
  void release_waiting();

  ShieldsRuntime& runtime_;
  platform::EventLoop& loop_;
  platform::WebContext& web_;
  std::filesystem::path folder_;
  std::string program_version_;
  util::WorkerPool& pool_;
  std::optional<ContentFilterCache> cache_;  // opened with the first rules
  CompiledRules compiled_;
  std::map<std::uint64_t, std::function<void()>> subscribers_;
  std::uint64_t next_subscriber_ = 0;
  std::uint64_t seen_ = 0;  // generation of the rules last taken
  std::uint64_t common_seen_ = 0;
  std::uint64_t prepares_ = 0;  // so that only the newest prepare lands
  bool stored_asked_ = false;
  bool rebuilt_ = false;  // a rebuild's lists landed
  bool ready_ = false;
  std::vector<std::function<void()>> waiting_;
  std::optional<platform::TimerId> wait_timer_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace qm::shields
