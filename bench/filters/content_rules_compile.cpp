// The first compile of EasyList + EasyPrivacy's content rules by the engine's filter store, as a
// first start or a set update pays it: the network and cosmetic groups split and compiled into a
// fresh store folder, timed until every list is in. Arg 1: the rules merged as the program
// converts them; arg 0: each filter with its own rules, as the conversion gave them before.
// The counters: the lists and rules compiled, and the UI thread's longest stall meanwhile.
// Part of bench_filters where the real backend is built; it needs a display (without one it is
// skipped): tests/run-in-session.sh --display -- build/bench/filters/bench_filters
#include <benchmark/benchmark.h>
#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "config/app_context.h"
#include "gtk/spin_until.h"
#include "platform/gtk/platform.h"
#include "shields/content_blocking/compiled_rules.h"
#include "shields/filters/filter_engine.h"
#include "util/worker_pool.h"

namespace {

using namespace qm::platform;
namespace sf = qm::shields::filters;

#define QM_ASSETS "/usr/share/chromium/extensions/ublock-origin/assets/thirdparties/easylist/"

std::string read_text(const char* path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

gtk::Platform* platform() {
  static std::unique_ptr<gtk::Platform> p =
      gtk::Platform::create(qm::config::desktop_identity(qm::config::app_config()));
  return p.get();
}

using qm::bench::spin_until;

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
    // The UI thread's longest stall while the store compiles: a 10 ms timer's largest gap.
    auto last = std::chrono::steady_clock::now();
    double gap_ms = 0;
    const TimerId tick = p->loop.add_timer(10, true, [&] {
      const auto now = std::chrono::steady_clock::now();
      gap_ms = std::max(gap_ms, std::chrono::duration<double, std::milli>(now - last).count());
      last = now;
    });
    bool done = false;
    cache.prepare(rules, [&](qm::shields::CompiledRules r) {
      lists = r.network.size() + r.cosmetic.size();
      done = true;
    });
    if (!spin_until(*p, done, 600)) state.SkipWithError("no compile within ten minutes");
    p->loop.cancel_timer(tick);
    state.counters["max_loop_gap_ms"] = gap_ms;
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

}  // namespace
