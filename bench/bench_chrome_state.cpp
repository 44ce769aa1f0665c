// The chrome state is built and pushed on every page event of a tab (load start and finish,
// titles, counters), so its cost for a full window is on the UI thread's path each time.
#include <benchmark/benchmark.h>

#include <string>

#include "browser/model/browser.h"
#include "browser/windows/chrome_state.h"

namespace {

using namespace qm::browser;

// One window of `tabs` tabs, and a bookmarks bar of `bar` links.
void fill(Browser& b, int tabs, int bar) {
  BrowserWindow w;
  w.n = 1;
  for (int i = 0; i < tabs; ++i) {
    Tab t;
    t.id = "btab-1-" + std::to_string(i + 2);
    t.url = "https://www.site" + std::to_string(i) + ".example/articles/" + std::to_string(i);
    t.title = "Article number " + std::to_string(i) + " \u2014 Example news";
    t.ads = static_cast<std::uint32_t>(i);
    w.tabs.push_back(std::move(t));
  }
  w.active = w.tabs[tabs / 2].id;
  b.windows.lock()->emplace("browser-1", std::move(w));
  Bookmark folder{"bar", "Bookmarks Bar", std::nullopt, std::vector<Bookmark>{}};
  for (int i = 0; i < bar; ++i) {
    folder.children->push_back({"b" + std::to_string(i), "Bookmark " + std::to_string(i),
                                "https://bookmark" + std::to_string(i) + ".example/",
                                std::nullopt});
  }
  *b.bookmarks.lock() = {folder,
                         {"other", "Other Bookmarks", std::nullopt, std::vector<Bookmark>{}}};
}

void BM_ChromeStatePush(benchmark::State& state) {
  NoRecordHost host;
  Browser b{BrowserEnv{host}};
  fill(b, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) {
    std::string script = chrome_state_script(chrome_state(b, "browser-1"));
    benchmark::DoNotOptimize(script);
  }
}
BENCHMARK(BM_ChromeStatePush)->Args({1, 0})->Args({80, 200});

}  // namespace
