// The filter engine on EasyList + EasyPrivacy: parsing the lists, building the engine from their
// texts, and request checks on two seeded corpora: "list_hosts" (half of the requests to hosts the
// lists name, short paths) and "page_loads" (page_loads.h: the requests of real page loads). The
// latency benchmarks time each `Request::make` + `Engine::check` alone and report the median and
// the 99th percentile; BM_PrivacyLatency does the same with the privacy engine (EasyPrivacy and
// the packaged privacy list, whose parameter-removal filters every check consults). The memory
// benchmark reports the engine's heap; BM_ContentRules the conversion to content-blocker rules
// and their counts, merged and not; BM_ContentRuleRebuild the whole step a rebuild runs for them;
// BM_ContentRulesFirstCompile (content_rules_compile.cpp, with the real backend and a display)
// their first compile by the web view's store.
//
//   tests/run-in-session.sh --display -- build/bench/filters/bench_filters
//       --benchmark_counters_tabular=true
//
// BM_BuildIndex counts the first touch of the index's fresh memory, which glibc hands back to
// the system between iterations; with MALLOC_TOP_PAD_=268435456 MALLOC_TRIM_THRESHOLD_=268435456
// MALLOC_MMAP_THRESHOLD_=268435456 it keeps it, and the figure is the build's own work.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "list_texts.h"
#include "page_loads.h"
#include "shields/filters/filter_engine.h"
#include "shields/lists/engine_set.h"

namespace {

namespace sf = qm::shields::filters;

const char* kEasyList = QM_EASYLIST_DIR "easylist.txt";
const char* kEasyPrivacy = QM_EASYLIST_DIR "easyprivacy.txt";
const char* kPackagedPrivacy = QM_EASYLIST_DIR "../../ublock/privacy.min.txt";
using qm::bench::read_text;

const std::vector<std::string>& list_texts() {
  static const std::vector<std::string> texts = {read_text(kEasyList), read_text(kEasyPrivacy)};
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

// Half of the requests to hosts the lists name, half to other hosts, from a few sources.
const std::vector<qm::bench::PageRequest>& list_host_inputs() {
  static const std::vector<qm::bench::PageRequest> out = [] {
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
    std::vector<qm::bench::PageRequest> list;
    for (int i = 0; i < 10000; ++i) {
      std::string host = (i % 2 == 0 && !hosts.empty())
                             ? hosts[rng() % hosts.size()]
                             : "www.site" + std::to_string(rng() % 5000) + ".example";
      std::string url = "https://" + host + paths[rng() % std::size(paths)];
      std::string source = "https://news" + std::to_string(rng() % 300) + ".example/article";
      list.push_back({std::move(url), std::move(source), types[rng() % std::size(types)]});
    }
    return list;
  }();
  return out;
}

const std::vector<qm::bench::PageRequest>& page_load_inputs() {
  static const std::vector<qm::bench::PageRequest> out = qm::bench::make_page_loads(50000);
  return out;
}

const std::vector<sf::Request>& requests() {
  static const std::vector<sf::Request> out = [] {
    std::vector<sf::Request> list;
    for (const auto& in : list_host_inputs()) {
      if (auto r = sf::Request::make(in.url, in.source_url, in.type)) list.push_back(std::move(*r));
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

// What a rebuild costs: from the list texts to a ready engine.
void BM_BuildFromTexts(benchmark::State& state) {
  list_texts();
  for (auto _ : state) benchmark::DoNotOptimize(sf::Engine(parse_lists()));
}
BENCHMARK(BM_BuildFromTexts)->Unit(benchmark::kMillisecond);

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
    auto r = sf::Request::make(reqs[i].url(), "https://news.example/article", "script");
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

std::uint32_t fold_verdict(std::uint32_t h, const sf::CheckResult& r) {
  auto add = [&](unsigned char c) { h = (h ^ c) * 16777619u; };
  add(static_cast<unsigned char>(r.matched | r.important << 1 | r.exception << 2 |
                                 r.redirect.has_value() << 3 | r.rewritten_url.has_value() << 4));
  for (const std::optional<std::string>* text : {&r.redirect, &r.rewritten_url}) {
    if (*text) {
      for (char c : **text) add(static_cast<unsigned char>(c));
    }
  }
  return h;
}

// Each make + check timed alone over one corpus, with the median and the 99th percentile.
void make_and_check_latency(benchmark::State& state, const sf::Engine& e,
                            const std::vector<qm::bench::PageRequest>& inputs) {
  std::vector<double> ns;
  ns.reserve(inputs.size());
  std::size_t blocked = 0;
  std::size_t rewritten = 0;
  // Of every verdict, in order: a change to the engine's speed must leave it as it is.
  std::uint32_t verdicts = 0;
  for (auto _ : state) {
    ns.clear();
    blocked = rewritten = 0;
    verdicts = 2166136261u;
    for (const qm::bench::PageRequest& in : inputs) {
      auto start = std::chrono::steady_clock::now();
      auto r = sf::Request::make(in.url, in.source_url, in.type);
      sf::CheckResult result = r ? e.check(*r) : sf::CheckResult{};
      auto end = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(result);
      blocked += result.matched;
      rewritten += result.rewritten_url.has_value();
      verdicts = fold_verdict(verdicts, result);
      ns.push_back(std::chrono::duration<double, std::nano>(end - start).count());
    }
  }
  std::sort(ns.begin(), ns.end());
  state.counters["median_ns"] = ns[ns.size() / 2];
  state.counters["p99_ns"] = ns[ns.size() * 99 / 100];
  state.counters["max_ns"] = ns.back();
  state.counters["blocked_share"] = static_cast<double>(blocked) / static_cast<double>(ns.size());
  state.counters["rewritten_share"] =
      static_cast<double>(rewritten) / static_cast<double>(ns.size());
  state.counters["verdict_hash"] = verdicts;
}

void BM_MakeAndCheckLatency_list_hosts(benchmark::State& state) {
  make_and_check_latency(state, engine(), list_host_inputs());
}
BENCHMARK(BM_MakeAndCheckLatency_list_hosts)->Unit(benchmark::kMillisecond);

void BM_MakeAndCheckLatency_page_loads(benchmark::State& state) {
  make_and_check_latency(state, engine(), page_load_inputs());
}
BENCHMARK(BM_MakeAndCheckLatency_page_loads)->Unit(benchmark::kMillisecond);

// The privacy engine as the browser builds it, where the packaged list is installed.
void BM_PrivacyLatency_page_loads(benchmark::State& state) {
  static const sf::Engine privacy = [] {
    sf::FilterSet set;
    set.add_list(read_text(kEasyPrivacy));
    set.add_list(read_text(kPackagedPrivacy), 1);
    return sf::Engine(std::move(set));
  }();
  make_and_check_latency(state, privacy, page_load_inputs());
}
BENCHMARK(BM_PrivacyLatency_page_loads)->Unit(benchmark::kMillisecond);

// The content-blocker conversion as a rebuild runs it: the list texts parsed into a debug set
// and converted, merged (arg 1) or each filter with its own rules (arg 0); the counters give the
// rules of each kind the web view's store then compiles.
void BM_ContentRules(benchmark::State& state) {
  list_texts();
  const sf::Merge merge = state.range(0) ? sf::Merge::on : sf::Merge::off;
  sf::Conversion out;
  for (auto _ : state) {
    sf::FilterSet set(/*debug=*/true);
    for (const std::string& text : list_texts()) set.add_list(text);
    out = sf::convert_to_content_rules(set, sf::FramePass::merged, merge);
    benchmark::DoNotOptimize(sf::rules_json(out.rules));
  }
  double hiding = 0, exceptions = 0;
  for (const sf::ContentRule& r : out.rules) {
    hiding += r.action_type == "css-display-none";
    exceptions += r.action_type == "ignore-previous-rules";
  }
  state.counters["rules"] = static_cast<double>(out.rules.size());
  state.counters["hiding"] = hiding;
  state.counters["exceptions"] = exceptions;
  state.counters["blocks"] = static_cast<double>(out.rules.size()) - hiding - exceptions;
  state.counters["unconverted"] = static_cast<double>(out.unconverted.size());
}
BENCHMARK(BM_ContentRules)->ArgName("merged")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The whole content-rule step of a rebuild, as the updater runs it: a set folder's list files
// (EasyList as "easylist.txt", EasyPrivacy as "easyprivacy.txt") read, parsed with debug data,
// converted, written as the groups' rule texts, and everything but those texts freed again.
void BM_ContentRuleRebuild(benchmark::State& state) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::temp_directory_path() / ("qm-bench-set-" + std::to_string(getpid()));
  fs::create_directories(folder);
  fs::copy_file(kEasyList, folder / "easylist.txt", fs::copy_options::overwrite_existing);
  fs::copy_file(kEasyPrivacy, folder / "easyprivacy.txt", fs::copy_options::overwrite_existing);
  std::size_t bytes = 0;
  for (auto _ : state) {
    const qm::shields::ContentRules rules = qm::shields::build_content_rules(folder, "1");
    bytes = rules.network.size() + rules.cosmetic.size() + rules.annoyances.size();
  }
  fs::remove_all(folder);
  state.counters["rule_text_MiB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
}
BENCHMARK(BM_ContentRuleRebuild)->Unit(benchmark::kMillisecond);

// The parse that the conversion starts from: a debug set keeps every filter and its text.
void BM_ParseListsDebug(benchmark::State& state) {
  list_texts();
  for (auto _ : state) {
    sf::FilterSet set(/*debug=*/true);
    for (const std::string& text : list_texts()) set.add_list(text);
    benchmark::DoNotOptimize(set);
  }
}
BENCHMARK(BM_ParseListsDebug)->Unit(benchmark::kMillisecond);

// The conversion alone, from a parsed debug set.
void BM_ContentRulesConvertOnly(benchmark::State& state) {
  list_texts();
  sf::FilterSet set(/*debug=*/true);
  for (const std::string& text : list_texts()) set.add_list(text);
  const sf::Merge merge = state.range(0) ? sf::Merge::on : sf::Merge::off;
  for (auto _ : state) {
    benchmark::DoNotOptimize(sf::convert_to_content_rules(set, sf::FramePass::merged, merge));
  }
}
BENCHMARK(BM_ContentRulesConvertOnly)
    ->ArgName("merged")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
