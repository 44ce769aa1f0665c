/*
 * Keeps the tabs' content filters in step with the shields runtime. A timer compares the runtime's
 * rule generation with the last one seen; new rules go to the filter cache to be compiled, and the
 * result is stored in compiled_ before the tabs are told. The tabs read compiled_ through a
 * callback, so they get the newest lists.
 */
#include "app/shields_wiring.h"

#include "browser/selftest/probe_tables.h"
#include "platform/event_loop.h"
#include "platform/web_context.h"
#include "util/worker_pool.h"

namespace qm::app {

ProgramShields::ProgramShields(platform::Platform& platform, shields::ShieldsSettings settings,
                               std::filesystem::path filter_folder, std::string program_version)
    : platform_(platform),
      runtime_(std::move(settings)),
      filter_folder_(std::move(filter_folder)),
      program_version_(std::move(program_version)),
      tabs_(std::make_shared<browser::TabShields>(runtime_, [this](shields::RuleGroups groups) {
        return shields::filters_for(compiled_, groups);
      })) {
  tabs_->set_report_sink(browser::selftest::probe_table_sink());
}

ProgramShields::~ProgramShields() {
  *alive_ = false;
  if (timer_) platform_.loop.cancel_timer(timer_);
}

void ProgramShields::watch(std::function<browser::BrowserUi&()> ui) {
  // A second call changes nothing: the first `ui` and timer stay.
  if (timer_) return;
  ui_ = std::move(ui);
  timer_ = platform_.loop.add_timer(1000, true, [this] { check(); });
}

void ProgramShields::check() {
  const std::uint64_t generation = runtime_.content_rules_generation();
  if (generation == seen_) return;
  // Noted before the rules are fetched, so a generation without rules is not looked at again until
  // the number moves.
  seen_ = generation;
  const auto rules = runtime_.content_rules();
  if (!rules) return;
  // The store is opened with the first rules, then kept for later ones.
  if (!cache_) {
    cache_.emplace(platform_.web.open_filter_store(filter_folder_.string()), program_version_,
                   shields::filters::kMaxRulesPerList,
                   shields::on_worker(util::WorkerPool::global(), platform_.loop));
  }
  // If prepare 1 is still running when prepare 2 starts, prepares_ is 2, so the late answer of 1
  // is dropped.
  const std::uint64_t mine = ++prepares_;
  cache_->prepare(*rules, [this, mine, alive = alive_](shields::CompiledRules compiled) {
    // The shared flag is tested first, because `this` may already be gone when the answer comes.
    if (!*alive || mine != prepares_) return;
    compiled_ = std::move(compiled);
    tabs_->filters_changed(ui_());
  });
}

}  // namespace qm::app
