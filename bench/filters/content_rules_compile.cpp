// The first compile of EasyList + EasyPrivacy's content rules by the engine's filter store, as a
// first start or a set update pays it: the network and cosmetic groups split and compiled into a
// fresh store folder, timed until every list is in. Arg 1: the rules merged as the program
// converts them; arg 0: each filter with its own rules, as the conversion gave them before.
// The counters: the lists and rules compiled, and the UI thread's longest stall meanwhile.
// BM_FirstBlockingFreshProfile: how soon a fresh profile's tabs block, and have every list.
// Part of bench_filters where the real backend is built; it needs a display (without one it is
// skipped): tests/run-in-session.sh --display -- build/bench/filters/bench_filters
#include <benchmark/benchmark.h>
#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "config/app_context.h"
#include "gtk/spin_until.h"
#include "list_texts.h"
#include "platform/gtk/platform.h"
#include "shields/content_blocking/compiled_rules.h"
#include "shields/content_blocking/content_filter_updates.h"
#include "shields/filters/filter_engine.h"
#include "shields/shields_runtime.h"
#include "util/worker_pool.h"

namespace {

using namespace qm::platform;
namespace sf = qm::shields::filters;

#define QM_ASSETS QM_EASYLIST_DIR
using qm::bench::read_text;

gtk::Platform* platform() {
  static std::unique_ptr<gtk::Platform> p =
      gtk::Platform::create(qm::config::desktop_identity(qm::config::app_config()));
  return p.get();
}

using qm::bench::spin_until;

// The UI thread's longest stall while it runs: a 10 ms timer's largest gap.
class LoopGaps {
 public:
  LoopGaps(gtk::Platform& p, std::function<void()> each = {})
      : p_(p), each_(std::move(each)), tick_(p.loop.add_timer(10, true, [this] {
          const auto now = std::chrono::steady_clock::now();
          longest_ms_ =
              std::max(longest_ms_, std::chrono::duration<double, std::milli>(now - last_).count());
          last_ = now;
          if (each_) each_();
        })) {}
  ~LoopGaps() { p_.loop.cancel_timer(tick_); }
  LoopGaps(const LoopGaps&) = delete;
  LoopGaps& operator=(const LoopGaps&) = delete;
  double longest_ms() const { return longest_ms_; }

 private:
  gtk::Platform& p_;
  std::function<void()> each_;
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
  double longest_ms_ = 0;
  TimerId tick_;
};

// The two groups a tab at the standard level loads, as the rebuild writes them.
qm::shields::ContentRules convert(sf::Merge merge) {
  sf::FilterSet set(/*debug=*/true);
  set.add_list(read_text(QM_ASSETS "easylist.txt"));
  set.add_list(read_text(QM_ASSETS "easyprivacy.txt"));
  const sf::Conversion out = sf::convert_to_content_rules(set, sf::FramePass::merged, merge);
  std::vector<sf::ContentRule> network, cosmetic;
  for (const sf::ContentRule& r : out.rules) {
    if (r.action_type != "css-display-none" && !r.hiding_only) network.push_back(r);
    if (r.action_type == "css-display-none" ||
        (r.action_type == "ignore-previous-rules" && (r.hiding_only || !r.in_place))) {
      cosmetic.push_back(r);
    }
  }
  return {"", sf::rules_json(network), sf::rules_json(cosmetic), "[]"};
}

void BM_ContentRulesFirstCompile(benchmark::State& state) {
  auto* p = platform();
  if (!p) {
    state.SkipWithError("no display");
    return;
  }
  const qm::shields::ContentRules rules = convert(state.range(0) ? sf::Merge::on : sf::Merge::off);
  std::size_t lists = 0;
  for (auto _ : state) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("qm-bench-rules-" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    std::shared_ptr<ContentFilterStore> store = p->web.open_filter_store(folder.string());
    // No versions: nothing is taken from the cache, every list is compiled. The groups are
    // split on a worker, as the program splits them.
    qm::util::WorkerPool pool;
    qm::shields::ContentFilterCache cache(store, "", qm::shields::kRulesPerCompile,
                                          qm::shields::on_worker(pool, p->loop));
    const LoopGaps gaps(*p);
    bool done = false;
    cache.prepare(rules, [&](qm::shields::CompiledRules r) {
      lists = r.network.size() + r.cosmetic.size();
      done = true;
    });
    if (!spin_until(*p, done, 600)) state.SkipWithError("no compile within ten minutes");
    state.counters["max_loop_gap_ms"] = gaps.longest_ms();
    std::filesystem::remove_all(folder);
  }
  state.counters["lists"] = static_cast<double>(lists);
  std::size_t count = 0;
  for (const std::string* group : {&rules.network, &rules.cosmetic}) {
    for (auto at = group->find("\"trigger\""); at != std::string::npos;
         at = group->find("\"trigger\"", at + 1)) {
      ++count;
    }
  }
  state.counters["rules"] = static_cast<double>(count);
}
BENCHMARK(BM_ContentRulesFirstCompile)
    ->ArgName("merged")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A fresh profile's first start: from the first browser window (init_shields) with EasyList and
// EasyPrivacy as the downloaded set and an empty filter store, until the tabs first have a
// network list (first_blocking_s) and until they have the whole set, hiding rules too
// (all_lists_s), as ContentFilterUpdates hands them to the tabs; and the UI thread's longest
// stall meanwhile.
void BM_FirstBlockingFreshProfile(benchmark::State& state) {
  auto* p = platform();
  if (!p) {
    state.SkipWithError("no display");
    return;
  }
  namespace fs = std::filesystem;
  for (auto _ : state) {
    const fs::path root =
        fs::temp_directory_path() / ("qm-bench-fresh-" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "data" / "blocklists");
    fs::copy_file(QM_ASSETS "easylist.txt", root / "data" / "blocklists" / "easylist.txt");
    fs::copy_file(QM_ASSETS "easyprivacy.txt", root / "data" / "blocklists" / "easyprivacy.txt");
    std::ofstream(root / "data" / "blocklists" / "latest.json") << R"({"version":"1","files":[]})";
    {
      qm::shields::ShieldsSettings settings;
      settings.folders = {root / "data", std::nullopt};
      settings.timings.first_check = std::chrono::hours(1);  // no update check meanwhile
      qm::shields::ShieldsRuntime runtime(std::move(settings));
      qm::util::WorkerPool pool;
      qm::shields::ContentFilterUpdates updates(runtime, p->loop, p->web, root / "store", "bench",
                                                pool);
      const auto start = std::chrono::steady_clock::now();
      std::optional<double> first, all;
      updates.subscribe([&] {
        const double s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!first && !updates.filters_for({true, false, false}).empty()) first = s;
        if (!updates.filters_for({false, true, false}).empty()) all = s;
      });
      runtime.init_shields();
      bool done = false;
      const LoopGaps gaps(*p, [&] { done = all.has_value(); });
      if (!spin_until(*p, done, 900)) state.SkipWithError("no lists within fifteen minutes");
      state.counters["max_loop_gap_ms"] = gaps.longest_ms();
      state.counters["first_blocking_s"] = first.value_or(-1);
      state.counters["all_lists_s"] = all.value_or(-1);
    }
    fs::remove_all(root);
  }
}
BENCHMARK(BM_FirstBlockingFreshProfile)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
