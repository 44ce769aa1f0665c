// Serving the app's own pages: lookup, decoding and the per-request policy.
#include <benchmark/benchmark.h>

#include "config/app_context.h"
#include "services/app_pages/app_page_server.h"

namespace {

void BM_GetAsset(benchmark::State& state) {
  const auto assets = qm::config::builtin_assets();
  // DoNotOptimize keeps the compiler from dropping a lookup whose result nothing reads.
  for (auto _ : state) benchmark::DoNotOptimize(assets.get_asset("/start.js"));
}
BENCHMARK(BM_GetAsset);

void BM_ServeStartPage(benchmark::State& state) {
  const auto assets = qm::config::builtin_assets();
  // Built once before the loop, so the timing covers serving the page and not putting the policy
  // together.
  const std::string csp = qm::config::app_csp("https://localhost");
  for (auto _ : state) benchmark::DoNotOptimize(qm::services::serve_app_page(assets, csp, "/"));
}
BENCHMARK(BM_ServeStartPage);

}  // namespace
