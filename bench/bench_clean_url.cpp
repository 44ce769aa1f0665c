// Speed of navigation URL cleaning, which runs on the UI thread for every http(s) navigation of
// a tab: the table steps alone, and with engines built from EasyList and EasyPrivacy (the
// Debian package webext-ublock-origin-chromium; skipped without it) as the privacy and ads
// engines. The URLs are seeded: plain pages, tracking parameters, redirect pages.
//   build/bench/bench_clean_url --benchmark_repetitions=5

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "shields/cleaning/clean_url.h"
#include "shields/lists/engine_set.h"
#include "util/read_file.h"
#include "util/url.h"

namespace {

namespace fs = std::filesystem;
using qm::util::Url;

const fs::path kLists = "/usr/share/chromium/extensions/ublock-origin/assets/thirdparties/easylist";

// The generator starts from a fixed seed, so each run cleans the same URLs in the same order and
// timings can be compared.
std::vector<Url> seeded_urls() {
  std::mt19937 rng(17);
  const char* hosts[] = {"example.com", "news.example.org", "shop.example.net", "www.google.com",
                         "l.facebook.com"};
  std::vector<Url> out;
  for (int i = 0; i < 1000; ++i) {
    // Each pass draws the host, then the id, then the shape. An added or reordered draw changes
    // the URLs that follow.
    const std::string host = hosts[rng() % 5];
    const std::string id = std::to_string(rng() % 100000);
    std::string url;
    switch (rng() % 4) {
      case 0:
        url = "https://" + host + "/articles/" + id + "?page=2";
        break;
      case 1:
        url = "https://" + host + "/p/" + id + "?utm_source=mail&utm_medium=x&fbclid=" + id;
        break;
      case 2:
        url = "https://www.google.com/url?q=https%3A%2F%2F" + host + "%2F" + id + "%3Fgclid%3D1";
        break;
      default:
        url = "https://l.facebook.com/l.php?u=https%3A%2F%2F" + host + "%2Fa&h=" + id;
    }
    // A URL that does not parse is left out, so callers take the count from size() and not from
    // the loop's 1000.
    if (auto parsed = Url::parse(url)) out.push_back(*parsed);
  }
  return out;
}

const std::vector<Url>& urls() {
  static const std::vector<Url> kUrls = seeded_urls();
  return kUrls;
}

// Returns null when either list cannot be read, which the benchmark turns into a skip.
std::unique_ptr<qm::shields::EngineSet> list_engines() {
  auto ads = qm::util::read_file(kLists / "easylist.txt");
  auto privacy = qm::util::read_file(kLists / "easyprivacy.txt");
  if (!ads || !privacy) return nullptr;
  qm::shields::filters::FilterSet ads_set, privacy_set;
  ads_set.add_list(*ads);
  privacy_set.add_list(*privacy);
  // The filter sets are moved into their engines, so they are not to be used after this.
  return std::make_unique<qm::shields::EngineSet>(
      qm::shields::EngineSet{"bench",
                             qm::shields::filters::Engine(std::move(ads_set)),
                             qm::shields::filters::Engine(std::move(privacy_set)),
                             {}});
}

void BM_CleanWithoutEngines(benchmark::State& state) {
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(qm::shields::clean_navigation_url(urls()[i], nullptr));
    // Goes round the list: with 1000 URLs, index 999 is followed by 0.
    i = (i + 1) % urls().size();
  }
}
BENCHMARK(BM_CleanWithoutEngines);

void BM_CleanWithListEngines(benchmark::State& state) {
  // The library may call this function several times while it settles the iteration count or
  // repeats a run; static keeps the lists from being parsed again each time.
  static const auto engines = list_engines();
  if (!engines) {
    state.SkipWithError("needs webext-ublock-origin-chromium");
    return;
  }
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(qm::shields::clean_navigation_url(urls()[i], engines.get()));
    i = (i + 1) % urls().size();
  }
}
BENCHMARK(BM_CleanWithListEngines);

}  // namespace
