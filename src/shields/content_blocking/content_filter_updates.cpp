#include "shields/content_blocking/content_filter_updates.h"

#include <utility>

#include "util/free_memory.h"

namespace qm::shields {

ContentFilterUpdates::ContentFilterUpdates(ShieldsRuntime& runtime, platform::EventLoop& loop,
                                           platform::WebContext& web, std::filesystem::path folder,
                                           std::string program_version, util::WorkerPool& pool)
    : runtime_(runtime),
      loop_(loop),
      web_(web),
      folder_(std::move(folder)),
      program_version_(std::move(program_version)),
      pool_(pool) {
  // The updater's thread only posts; `alive` is read on the UI thread.
  runtime_.set_content_rules_listener([&loop = loop_, this, alive = alive_] {
    loop.post([this, alive] {
      if (*alive) take_rules();
    });
  });
  // Rules stored before this was made are taken too.
  if (runtime_.content_rules_generation() != 0 || runtime_.common_rules_generation() != 0) {
    loop_.post([this, alive = alive_] {
      if (*alive) take_rules();
    });
  }
}

ContentFilterUpdates::~ContentFilterUpdates() {
  runtime_.set_content_rules_listener(nullptr);
  *alive_ = false;
  if (wait_timer_) loop_.cancel_timer(*wait_timer_);
}

FilterList ContentFilterUpdates::filters_for(RuleGroups groups) {
  return shields::filters_for(compiled_, groups);
}

std::uint64_t ContentFilterUpdates::subscribe(std::function<void()> changed) {
  subscribers_.emplace(++next_subscriber_, std::move(changed));
  return next_subscriber_;
}

void ContentFilterUpdates::unsubscribe(std::uint64_t id) {
  subscribers_.erase(id);
}

void ContentFilterUpdates::when_ready(std::function<void()> go) {
  if (ready_) return go();
  waiting_.push_back(std::move(go));
  if (stored_asked_) return;
  stored_asked_ = true;
  const auto version = runtime_.active_set_version();
  if (!version || version->empty()) return release_waiting();
  wait_timer_ = loop_.add_timer(kStoredListsWaitMs, false, [this] {
    wait_timer_.reset();
    release_waiting();
  });
  open_cache();
  cache_->load_stored(*version, [this, alive = alive_](CompiledRules compiled) {
    if (!*alive) return;
    // A rebuild's lists that landed first are as new or newer.
    if (!rebuilt_ && !shields::filters_for(compiled, {true, true, true}).empty())
      lists_landed(std::move(compiled));
    release_waiting();
  });
}

void ContentFilterUpdates::release_waiting() {
  ready_ = true;
  if (wait_timer_) {
    loop_.cancel_timer(*wait_timer_);
    wait_timer_.reset();
  }
  auto waiting = std::move(waiting_);
  waiting_.clear();
  for (auto& go : waiting) go();
}

void ContentFilterUpdates::open_cache() {
  if (cache_) return;
  cache_.emplace(web_.open_filter_store(folder_.string()), program_version_, kRulesPerCompile,
                 on_worker(pool_, loop_));
}

void ContentFilterUpdates::lists_landed(CompiledRules compiled) {
  compiled_ = std::move(compiled);
  // A subscriber may unsubscribe while it is told.
  const auto subscribers = subscribers_;
  for (const auto& [id, changed] : subscribers) changed();
}

void ContentFilterUpdates::take_common_rules() {
  const std::uint64_t generation = runtime_.common_rules_generation();
  if (generation == common_seen_) return;
  common_seen_ = generation;
  // Only for tabs without lists: those that have some keep them until the whole set is in.
  const auto has_lists = [this] {
    return rebuilt_ || !shields::filters_for(compiled_, {true, true, true}).empty();
  };
  auto rules = runtime_.common_rules();
  if (!rules || has_lists()) return;
  open_cache();
  cache_->prepare_ahead(std::move(*rules), [this, has_lists, alive = alive_](CompiledRules c) {
    if (!*alive) return;
    if (!has_lists()) return lists_landed(std::move(c));
    cache_->discard(c);  // the whole set came first and its clean-up did not see these
  });
}

void ContentFilterUpdates::take_rules() {
  take_common_rules();
  const std::uint64_t generation = runtime_.content_rules_generation();
  if (generation == seen_) return;
  seen_ = generation;
  auto rules = runtime_.content_rules();
  if (!rules) return;
  open_cache();
  const std::uint64_t mine = ++prepares_;
  cache_->prepare(std::move(*rules), [this, mine, alive = alive_](CompiledRules compiled) {
    if (!*alive || mine != prepares_) return;
    rebuilt_ = true;
    lists_landed(std::move(compiled));
    release_waiting();
    // The rebuild, the split and the compiles are over: hundreds of megabytes they freed would
    // stay with the arenas of the threads that used them.
    pool_.spawn_blocking([] { util::return_free_memory(); });
  });
}

}  // namespace qm::shields
