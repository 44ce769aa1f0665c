// Sealing and opening from 1 KiB to 100 MiB: into a fresh buffer per call (seal, open_sealed)
// and into a buffer kept across calls (seal_into, open_sealed_into). sealed_speed.mjs runs this
// beside `openssl speed -evp aes-256-gcm` at the same sizes. A 50 MiB offline copy written to
// its file (the largest the service's answers may be): whole, then a piece at a time, each with
// the memory it adds ("peak_MiB", measured in a child) besides its time.
#include <benchmark/benchmark.h>

#include "bench_folder.h"
#include "child_peak.h"
#include "services/sealed/sealed_file.h"
#include "services/sealed/sealed_write.h"
#include "util/atomic_write.h"

namespace {

qm::services::OfflineKey bench_key() {
  qm::services::OfflineKey key;
  key.fill(0x42);
  return key;
}

qm::util::Bytes bench_plaintext(const benchmark::State& state) {
  return qm::util::Bytes(static_cast<std::size_t>(state.range(0)), 0x61);
}

void set_bytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_Seal(benchmark::State& state) {
  const auto key = bench_key();
  const auto plain = bench_plaintext(state);
  for (auto _ : state) {
    auto blob = qm::services::seal(key, plain);
    if (!blob) state.SkipWithError("seal failed");
    benchmark::DoNotOptimize(blob);
  }
  set_bytes(state);
}

void BM_Open(benchmark::State& state) {
  const auto key = bench_key();
  const auto blob = qm::services::seal(key, bench_plaintext(state));
  if (!blob) {
    state.SkipWithError("seal failed");
    return;
  }
  for (auto _ : state) {
    auto opened = qm::services::open_sealed(key, *blob);
    if (!opened) state.SkipWithError("open failed");
    benchmark::DoNotOptimize(opened);
  }
  set_bytes(state);
}

void BM_SealInto(benchmark::State& state) {
  const auto key = bench_key();
  const auto plain = bench_plaintext(state);
  // The first call sizes the kept buffer; the figure is for the calls after it.
  qm::services::SealedBlob blob;
  if (!qm::services::seal_into(key, plain, blob)) state.SkipWithError("seal failed");
  for (auto _ : state) {
    if (!qm::services::seal_into(key, plain, blob)) state.SkipWithError("seal failed");
    benchmark::DoNotOptimize(blob.data());
  }
  set_bytes(state);
}

void BM_OpenInto(benchmark::State& state) {
  const auto key = bench_key();
  const auto blob = qm::services::seal(key, bench_plaintext(state));
  if (!blob) {
    state.SkipWithError("seal failed");
    return;
  }
  qm::util::Bytes opened;
  if (!qm::services::open_sealed_into(key, *blob, opened)) state.SkipWithError("open failed");
  for (auto _ : state) {
    if (!qm::services::open_sealed_into(key, *blob, opened)) state.SkipWithError("open failed");
    benchmark::DoNotOptimize(opened.data());
  }
  set_bytes(state);
}

// The copy sealed whole in memory, then written.
bool write_whole(const qm::services::OfflineKey& key, const qm::util::Bytes& plain,
                 const std::filesystem::path& path) {
  auto blob = qm::services::seal(key, plain);
  return blob && qm::util::atomic_write(path, *blob);
}

bool write_in_pieces(const qm::services::OfflineKey& key, const qm::util::Bytes& plain,
                     const std::filesystem::path& path) {
  return static_cast<bool>(qm::services::write_sealed(key, plain, path));
}

template <bool (*Write)(const qm::services::OfflineKey&, const qm::util::Bytes&,
                        const std::filesystem::path&)>
void BM_CopyToFile(benchmark::State& state) {
  const auto key = bench_key();
  const auto plain = bench_plaintext(state);
  qm::bench::Folder folder;
  const auto path = folder.path / "copy.qmcache";
  for (auto _ : state) {
    if (!Write(key, plain, path)) state.SkipWithError("write failed");
  }
  set_bytes(state);
  const long peak = qm::bench::child_peak_kib([&] {
    if (!Write(key, plain, path)) ::_exit(1);
  });
  state.counters["peak_MiB"] = peak < 0 ? -1 : static_cast<double>(peak) / 1024;
}

void sizes(benchmark::internal::Benchmark* b) {
  constexpr std::int64_t kKiB = 1 << 10;
  constexpr std::int64_t kMiB = 1 << 20;
  for (std::int64_t n : {kKiB, 16 * kKiB, kMiB, 100 * kMiB}) b->Arg(n);
  b->Unit(benchmark::kMicrosecond);
}
BENCHMARK(BM_Seal)->Apply(sizes);
BENCHMARK(BM_Open)->Apply(sizes);
BENCHMARK(BM_SealInto)->Apply(sizes);
BENCHMARK(BM_OpenInto)->Apply(sizes);
BENCHMARK(BM_CopyToFile<write_whole>)->Arg(50 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyToFile<write_in_pieces>)->Arg(50 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
