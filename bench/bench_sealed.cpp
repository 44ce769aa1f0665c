#include <benchmark/benchmark.h>

#include "services/sealed/sealed_file.h"

namespace {

qm::services::OfflineKey bench_key() {
  qm::services::OfflineKey key;
  key.fill(0x42);
  return key;
}

void BM_Seal(benchmark::State& state) {
  const auto key = bench_key();
  const qm::util::Bytes plain(static_cast<std::size_t>(state.range(0)), 0x61);
  for (auto _ : state) {
    auto blob = qm::services::seal(key, plain);
    if (!blob) state.SkipWithError("seal failed");
    benchmark::DoNotOptimize(blob);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_Open(benchmark::State& state) {
  const auto key = bench_key();
  const qm::util::Bytes plain(static_cast<std::size_t>(state.range(0)), 0x61);
  const auto blob = qm::services::seal(key, plain);
  if (!blob) {
    state.SkipWithError("seal failed");
    return;
  }
  for (auto _ : state) {
    auto opened = qm::services::open_sealed(key, *blob);
    if (!opened) state.SkipWithError("open failed");
    benchmark::DoNotOptimize(opened);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

constexpr std::int64_t kMiB = 1 << 20;
BENCHMARK(BM_Seal)->Arg(kMiB)->Arg(50 * kMiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Open)->Arg(kMiB)->Arg(50 * kMiB)->Unit(benchmark::kMillisecond);

}  // namespace
