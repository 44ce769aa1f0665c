// Saving and loading the browser history at its limit of 20 000 visits, as the persistence
// thread does it: serialise, seal, write; read, open, parse.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "browser/model/browser.h"
#include "browser/record_env.h"
#include "browser/storage/browser_files.h"
#include "browser/storage/history_file.h"
#include "browser/storage/record_json.h"
#include "util/read_file.h"

#include "bench_folder.h"

namespace {

using namespace qm;

constexpr int kVisits = 20'000;

// The number i makes each URL and title distinct. The third value rises by one per visit, and the
// last cycles through 1 to 17.
std::vector<browser::Visit> sample_visits() {
  std::vector<browser::Visit> visits;
  for (int i = 0; i < kVisits; ++i) {
    const std::string n = std::to_string(i);
    visits.push_back({"https://site-" + n + ".example.test/articles/" + n + "?ref=home",
                      "Article " + n + " — the page title as a site sets it", 1'700'000'000'000 + i,
                      static_cast<std::uint32_t>(i % 17 + 1)});
  }
  return visits;
}

// Saving and loading must use the same key: KeyHost hands this one to the record, and
// BM_HistoryLoad passes it to the reader.
util::AesKey bench_key() {
  util::AesKey key;
  key.fill(0x42);
  return key;
}

using bench::Folder;

// A record's host with the bench's key and no windows.
class KeyHost final : public browser::RecordHost {
 public:
  void push_chrome_state(browser::Browser&, const std::string&) override {}
  void reload_tab(browser::Browser&, const std::string&) override {}
  void save_session(browser::Browser&) override {}
  std::optional<util::AesKey> offline_key() override { return bench_key(); }
};

// The host is static so that it outlives each environment made from it. It holds no state, so the
// benchmarks can share it.
browser::BrowserEnv env_in(const std::filesystem::path& dir) {
  static KeyHost host;
  return browser::record_env(host, dir, "");
}

void BM_HistorySave(benchmark::State& state) {
  Folder folder;
  browser::Browser b(env_in(folder.path));
  *b.history.lock() = sample_visits();
  // Set by hand, because the visits were put straight into the record and not read from a file.
  b.history_loaded = true;
  for (auto _ : state) browser::save_history(b);
  state.SetItemsProcessed(state.iterations() * kVisits);
  // Read after the loop, when the last save has left its file; file_size throws if there is none.
  state.counters["file_bytes"] =
      static_cast<double>(std::filesystem::file_size(folder.path / browser::kHistoryFile));
}

void BM_HistoryLoad(benchmark::State& state) {
  Folder folder;
  {
    // This browser exists only to write the file. It is gone before the timing starts, so the loop
    // works from the disk alone.
    browser::Browser b(env_in(folder.path));
    *b.history.lock() = sample_visits();
    b.history_loaded = true;
    browser::save_history(b);
  }
  for (auto _ : state) {
    auto visits = browser::read_history_file(folder.path, bench_key(), &util::read_file);
    // Tests for a missing result before looking at the count, so a failed or partial load is
    // reported and not timed as a fast one.
    if (!visits || visits->size() != kVisits) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(visits);
  }
  state.SetItemsProcessed(state.iterations() * kVisits);
}

// The JSON halves alone, to tell them from the cipher and the disk.
void BM_HistorySerialise(benchmark::State& state) {
  // Made outside the loop, so building the strings is not counted.
  const auto visits = sample_visits();
  for (auto _ : state) benchmark::DoNotOptimize(browser::visits_text(visits));
  state.SetItemsProcessed(state.iterations() * kVisits);
}

void BM_HistoryParse(benchmark::State& state) {
  // The text comes from the serialiser, so the parser gets the same form that BM_HistorySerialise
  // produces.
  const std::string text = browser::visits_text(sample_visits());
  for (auto _ : state) benchmark::DoNotOptimize(browser::read_visits(text));
  state.SetItemsProcessed(state.iterations() * kVisits);
}

BENCHMARK(BM_HistorySave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistoryLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistorySerialise)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistoryParse)->Unit(benchmark::kMillisecond);

}  // namespace
