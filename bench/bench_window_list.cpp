// The open-windows list is rebuilt every 1.2 s on the UI thread; an unchanged list must cost
// no more than describing each window and comparing one signature.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "shell/settings/shared.h"
#include "shell/tray/window_list.h"

namespace {

std::vector<qm::platform::WindowInfo> windows(int n) {
  std::vector<qm::platform::WindowInfo> out;
  for (int i = 0; i < n; ++i) {
    const std::string label = (i % 2 ? "doc-" : "doctabs-") + std::to_string(n - i);
    out.push_back({label, "Quarterly report " + std::to_string(i) + " \u2014 Quillmark Docs", true,
                   i % 5 == 0, i == 3});
  }
  return out;
}

void BM_UnchangedListSignature(benchmark::State& state) {
  const auto infos = windows(static_cast<int>(state.range(0)));
  qm::shell::Shared shared;
  std::string last;
  for (auto _ : state) {
    std::vector<qm::shell::WindowEntry> entries;
    for (const auto& info : infos) {
      if (auto entry = qm::shell::window_entry(shared, info)) entries.push_back(std::move(*entry));
    }
    std::string signature = qm::shell::window_list_signature(entries);
    benchmark::DoNotOptimize(signature == last);
    last = std::move(signature);
  }
}
BENCHMARK(BM_UnchangedListSignature)->Arg(4)->Arg(32)->Arg(200);

}  // namespace
