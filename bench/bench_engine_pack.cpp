// The offline editing pack from the stand-in service: a 256 MiB pack downloaded, verified and
// installed, in MB/s, with the growth of the resident memory over the run.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "config/app_context.h"
#include "engine/pack/download_pack.h"
#include "engine/state/pack_folder.h"
#include "support/standin_process.h"
#include "support/test_files.h"

namespace {

using namespace qm;

// Keeps the message of the last error reported, which is how the benchmark learns that a download
// failed. It never cancels, so a run ends only by finishing or failing.
struct QuietHost final : engine::PackInstallHost {
  void report(const engine::PackStatus& s) override {
    if (s.state == engine::PackStatus::State::error) error = s.message;
  }
  bool cancelled() override { return false; }
  void installed() override {}
  std::string error;
};

// On Linux ru_maxrss is the peak in KiB and never falls, so a difference of two readings is growth
// of the peak, not memory still held.
long max_rss_kib() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

void BM_PackDownloadAndVerify(benchmark::State& state) {
  testing::StandinProcess standin(QM_SOURCE_DIR, QM_BINARY_DIR);
  const std::uint64_t size = 256ull * 1024 * 1024;
  // The three parts add up to the whole: 64 + 64 + 128 = 256 MiB, the figure used for the
  // throughput below.
  const nlohmann::json body = {
      {"sizes", {{"vmlinux", size / 4}, {"initrd.gz", size / 4}, {"rootfs.img", size / 2}}},
      {"seed", 7}};
  if (standin.port() == 0 || standin.call("/__standin/engine-pack", body.dump()) != 200) {
    state.SkipWithError("the stand-in service did not start");
    return;
  }
  const long rss_before = max_rss_kib();
  for (auto _ : state) {
    // A new folder each time, so no iteration starts with the pack the one before it installed.
    testing::TempDir data;
    engine::PackSource source;
    source.base_url = standin.url(std::string("/desktop/files/engine/") + engine::kPackVersion);
    source.pubkey = config::app_config().updater.pubkey;
    source.engine_dir = data / "engine";
    source.platform = "linux-x86_64";
    QuietHost host;
    engine::download_pack(source, host);
    if (!host.error.empty()) {
      state.SkipWithError(host.error.c_str());
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  state.counters["rss_growth_MiB"] = static_cast<double>(max_rss_kib() - rss_before) / 1024.0;
}
// Real time, because waiting for the service uses no CPU time here and would otherwise inflate the
// rate.
BENCHMARK(BM_PackDownloadAndVerify)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace
