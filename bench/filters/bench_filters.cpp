// The filter engine on EasyList + EasyPrivacy: parsing the lists, building the index, and request
// checks on seeded requests, half of them to hosts the lists name. The latency benchmark times
// each check alone and reports the median and the 99th percentile; the build benchmark reports
// the engine's resident memory.
//
//   build/bench/filters/bench_filters --benchmark_counters_tabular=true
//
// BM_BuildIndex counts the first touch of the index's fresh memory, which glibc hands back to
// the system between iterations; with MALLOC_TOP_PAD_=268435456 MALLOC_TRIM_THRESHOLD_=268435456
// MALLOC_MMAP_THRESHOLD_=268435456 it keeps it, and the figure is the build's own work.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "shields/filters/filter_engine.h"

namespace {

namespace sf = qm::shields::filters;

const char* kLists[] = {
    "/usr/share/chromium/extensions/ublock-origin/assets/thirdparties/easylist/easylist.txt",
    "/usr/share/chromium/extensions/ublock-origin/assets/thirdparties/easylist/easyprivacy.txt",
};

const std::vector<std::string>& list_texts() {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> out;
    for (const char* path : kLists) {
      std::ifstream in(path);
      std::stringstream s;
      s << in.rdbuf();
      out.push_back(s.str());
    }
    return out;
  }();
  return texts;
}

sf::FilterSet parse_lists() {
  sf::FilterSet set;
  for (const std::string& text : list_texts()) set.add_list(text);
  return set;
}

const sf::Engine& engine() {
  static const sf::Engine e(parse_lists());
  return e;
}

// Hosts of "||host^" filters, for requests the lists care about.
std::vector<std::string> list_hosts() {
  std::vector<std::string> hosts;
  for (const std::string& text : list_texts()) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
      if (!line.starts_with("||")) continue;
      std::size_t end = line.find_first_of("^/$*", 2);
      std::string host = line.substr(2, end == std::string::npos ? std::string::npos : end - 2);
      if (!host.empty() &&
          host.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789.-") == std::string::npos) {
        hosts.push_back(host);
      }
    }
  }
  return hosts;
}

const std::vector<sf::Request>& requests() {
  static const std::vector<sf::Request> out = [] {
    std::mt19937 rng(20261216);
    std::vector<std::string> hosts = list_hosts();
    const char* types[] = {"script",   "image", "xmlhttprequest", "stylesheet", "subdocument",
                           "document", "media", "font",           "ping",       "other"};
    const char* paths[] = {"/",
                           "/index.html",
                           "/assets/app.js",
                           "/img/logo.png",
                           "/api/v2/items?id=42&page=3",
                           "/ads/banner_728x90.gif",
                           "/collect?v=1&tid=UA-1&cid=555",
                           "/static/css/main.3f2a.css",
                           "/pixel.gif?u=https%3A%2F%2Fnews.example%2F",
                           "/watch?v=dQw4w9WgXcQ"};
    std::vector<sf::Request> list;
    for (int i = 0; i < 10000; ++i) {
      std::string host = (i % 2 == 0 && !hosts.empty())
                             ? hosts[rng() % hosts.size()]
                             : "www.site" + std::to_string(rng() % 5000) + ".example";
      std::string url = "https://" + host + paths[rng() % std::size(paths)];
      std::string source = "https://news" + std::to_string(rng() % 300) + ".example/article";
      if (auto r = sf::Request::make(url, source, types[rng() % std::size(types)])) {
        list.push_back(std::move(*r));
      }
    }
    return list;
  }();
  return out;
}

// Heap bytes in use, mapped blocks included (glibc's count): freed parse memory is not counted.
double heap_mib() {
  struct mallinfo2 m = mallinfo2();
  return static_cast<double>(m.uordblks + m.hblkhd) / (1024.0 * 1024.0);
}

void BM_ParseLists(benchmark::State& state) {
  list_texts();
  for (auto _ : state) benchmark::DoNotOptimize(parse_lists());
}
BENCHMARK(BM_ParseLists)->Unit(benchmark::kMillisecond);

void BM_BuildIndex(benchmark::State& state) {
  list_texts();
  for (auto _ : state) {
    state.PauseTiming();
    sf::FilterSet set = parse_lists();
    state.ResumeTiming();
    benchmark::DoNotOptimize(sf::Engine(std::move(set)));
  }
}
BENCHMARK(BM_BuildIndex)->Unit(benchmark::kMillisecond);

void BM_EngineMemory(benchmark::State& state) {
  list_texts();
  for (auto _ : state) {
    double before = heap_mib();
    sf::Engine e(parse_lists());
    state.counters["engine_MiB"] = heap_mib() - before;
    state.counters["filters"] = static_cast<double>(e.filter_count());
  }
}
BENCHMARK(BM_EngineMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Check(benchmark::State& state) {
  const sf::Engine& e = engine();
  const auto& reqs = requests();
  std::size_t i = 0;
  std::size_t blocked = 0;
  for (auto _ : state) {
    blocked += e.check(reqs[i]).matched;
    if (++i == reqs.size()) i = 0;
  }
  state.counters["blocked_share"] =
      static_cast<double>(blocked) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Check);

void BM_MakeRequestAndCheck(benchmark::State& state) {
  const sf::Engine& e = engine();
  const auto& reqs = requests();
  std::size_t i = 0;
  for (auto _ : state) {
    auto r = sf::Request::make(reqs[i].url, "https://news.example/article", "script");
    benchmark::DoNotOptimize(e.check(*r));
    if (++i == reqs.size()) i = 0;
  }
}
BENCHMARK(BM_MakeRequestAndCheck);

void BM_CheckLatency(benchmark::State& state) {
  const sf::Engine& e = engine();
  const auto& reqs = requests();
  std::vector<double> ns;
  ns.reserve(reqs.size());
  for (auto _ : state) {
    ns.clear();
    for (const sf::Request& r : reqs) {
      auto start = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(e.check(r));
      auto end = std::chrono::steady_clock::now();
      ns.push_back(std::chrono::duration<double, std::nano>(end - start).count());
    }
  }
  std::sort(ns.begin(), ns.end());
  state.counters["median_ns"] = ns[ns.size() / 2];
  state.counters["p99_ns"] = ns[ns.size() * 99 / 100];
  state.counters["max_ns"] = ns.back();
}
BENCHMARK(BM_CheckLatency)->Unit(benchmark::kMillisecond);

}  // namespace
