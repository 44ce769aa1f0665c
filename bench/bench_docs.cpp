// Writing a document back to disk as doc_write_back does, at 1, 10 and 100 MiB: the time of one
// write-back (atomic write, flush, stamp), the process's peak memory, and the longest a thread
// that takes the documents' record lock every millisecond (as the UI thread's doc_state does)
// waited for it meanwhile.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "docs/state/docs_state.h"
#include "docs/writeback/write_back.h"

#include "bench_folder.h"

namespace {

using namespace qm;
using Clock = std::chrono::steady_clock;

using bench::Folder;

struct NoSink final : docs::WriteBackSink {
  void page_command(const std::string&, const std::string&) override {}
  void refresh_title(const std::string&) override {}
  void changed_on_disk(const std::string&) override {}
};

void BM_WriteBack(benchmark::State& state) {
  const std::size_t mib = static_cast<std::size_t>(state.range(0));
  Folder folder;
  const auto file = folder.path / "Plan.docx";
  docs::Docs record;
  {
    docs::OpenDoc d;
    d.name = "Plan.docx";
    d.source = docs::DocSource::local(file);
    (*record.open_docs.lock())["doc-0"] = d;
  }
  NoSink sink;
  docs::NotReadyOfflineCopies offline;
  docs::WriteBack wb(record, sink, offline);
  const std::vector<std::uint8_t> bytes(mib << 20, 0x5a);

  std::atomic<bool> stop{false};
  std::atomic<std::int64_t> longest_us{0};
  std::thread ui([&] {
    while (!stop) {
      const auto t0 = Clock::now();
      { auto open = record.open_docs.lock(); }
      const auto waited =
          std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0).count();
      longest_us = std::max<std::int64_t>(longest_us, waited);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  std::uint64_t version = 0;
  for (auto _ : state) {
    const auto status = wb.write_back("doc-0", ++version, bytes, false);
    if (status != docs::WriteStatus::written) state.SkipWithError("not written");
  }
  stop = true;
  ui.join();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_mib"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  state.counters["longest_ui_wait_ms"] = static_cast<double>(longest_us.load()) / 1000.0;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_WriteBack)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
