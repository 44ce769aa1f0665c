// One omnibox suggestion round over a full profile: 20 000 visits, 500 bookmarks and a
// 10 000-line site list (read once, as in use), for short and longer typed texts. The service
// is not asked (the suggest setting is off).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "browser/model/browser.h"
#include "browser/omnibox/suggest.h"
#include "browser/omnibox/suggest_sites.h"
#include "browser/record_env.h"

#include "bench_folder.h"

namespace {

using namespace qm;

using bench::Folder;

constexpr std::int64_t kNow = 1'700'000'000'000;

struct Profile {
  Profile() : browser(env()) {
    std::vector<browser::Visit> visits;
    for (int i = 0; i < 20'000; ++i) {
      const std::string n = std::to_string(i);
      visits.push_back({"https://www.site-" + n + ".example.test/news/" + n,
                        "Story " + n + " — Überblick und Nachrichten", kNow - i * 60'000,
                        static_cast<std::uint32_t>(i % 23 + 1)});
    }
    *browser.history.lock() = std::move(visits);
    browser::Bookmark bar{"bar", "Bar", std::nullopt, std::vector<browser::Bookmark>{}};
    for (int i = 0; i < 500; ++i) {
      const std::string n = std::to_string(i);
      bar.children->push_back(
          {"b" + n, "Bookmark " + n, "https://mark-" + n + ".test/path", std::nullopt});
    }
    *browser.bookmarks.lock() = {bar};
    browser.settings.lock()->suggest = false;
    std::ofstream out(folder.path / "sites.tsv", std::ios::binary);
    for (int i = 0; i < 10'000; ++i) {
      const std::string n = std::to_string(i);
      out << "place" << n << ".test\tPlace " << n << "\thttps://place" << n << ".test/\n";
    }
  }
  browser::BrowserEnv env() {
    browser::BrowserEnv e = browser::record_env(host, folder.path, "");
    e.now_ms = [] { return static_cast<std::uint64_t>(kNow); };
    return e;
  }
  browser::NoRecordHost host;
  Folder folder;
  browser::Browser browser;
};

void BM_Suggest(benchmark::State& state, const char* typed) {
  Profile p;
  browser::ShippedDataFiles files(p.folder.path);
  browser::SiteListCache cache;
  browser::SuggestEnv env{p.browser, cache, files, "https://svc.invalid"};
  browser::suggest(env, "warm", false);  // the first call reads the site list
  for (auto _ : state) benchmark::DoNotOptimize(browser::suggest(env, typed, false));
}

BENCHMARK_CAPTURE(BM_Suggest, two_letters, "si")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Suggest, word, "place12")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Suggest, no_match, "zzzzqqq")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Suggest, non_ascii, "überblick")->Unit(benchmark::kMillisecond);

}  // namespace
