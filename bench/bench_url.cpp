// Speed of the URL parser: a few typical URLs, and the generated corpus (url_corpus.h) split
// into parsing, serializing, resolving relative inputs against their bases, and the origin.

#include <benchmark/benchmark.h>

#include <optional>
#include <string_view>
#include <vector>

#include "url_corpus.h"
#include "util/form_urlencoded.h"
#include "util/url.h"
#include "util/url_origin.h"

namespace {

using qm::util::Url;

constexpr std::string_view kUrls[] = {
    "https://localhost/next/home",
    "https://localhost/next/mail/inbox?folder=archive&page=2#message-17",
    "https://www.example.com/search?q=desktop+notes&hl=en&source=hp&ei=abc123",
    "http://example.org:8080/a/b/../c/./d.html",
    "https://user:secret@files.example.net/path%20with%20spaces/file.pdf",
    "https://b\xc3\xbc"
    "cher.example/kategorie/romane",
    "https://[2001:db8::1]:8443/status",
    "http://192.168.0.1/admin",
    "mailto:someone@example.com?subject=Hello%20there",
    "qmapp://localhost/browser/settings.html",
    "file:///home/user/Documents/report.docx",
    "blob:https://localhost/6f1d4b2e-1c3a-4b5d-9e8f-0a1b2c3d4e5f",
    "data:text/plain;base64,SGVsbG8sIFdvcmxkIQ==",
    "https://cdn.example.com/assets/app.3f2a9c.js?v=1.4.3",
    "about:blank",
};

constexpr std::size_t kCorpusSize = 10000;

void BM_ParseTypical(benchmark::State& state) {
  for (auto _ : state) {
    for (auto url : kUrls) benchmark::DoNotOptimize(Url::parse(url));
  }
  state.SetItemsProcessed(state.iterations() * std::size(kUrls));
}
BENCHMARK(BM_ParseTypical);

void BM_ParseAndSerialize(benchmark::State& state) {
  for (auto _ : state) {
    for (auto url : kUrls) {
      auto parsed = Url::parse(url);
      if (parsed) benchmark::DoNotOptimize(parsed->href());
    }
  }
  state.SetItemsProcessed(state.iterations() * std::size(kUrls));
}
BENCHMARK(BM_ParseAndSerialize);

void BM_ParseRelative(benchmark::State& state) {
  auto base = Url::parse("https://localhost/next/mail/inbox/thread?id=1");
  constexpr std::string_view kRelative[] = {
      "../notes", "?page=3", "#top", "/next/home", "//cdn.example.com/x.js", "img/logo.png"};
  for (auto _ : state) {
    for (auto rel : kRelative) benchmark::DoNotOptimize(Url::parse(rel, &*base));
  }
  state.SetItemsProcessed(state.iterations() * std::size(kRelative));
}
BENCHMARK(BM_ParseRelative);

// The corpus cases without a base.
std::vector<std::string_view> absolute_inputs() {
  static const auto corpus = qm::bench::make_url_corpus(kCorpusSize);
  std::vector<std::string_view> inputs;
  for (const auto& c : corpus) {
    if (c.base.empty()) inputs.push_back(c.input);
  }
  return inputs;
}

std::vector<Url> parsed_corpus() {
  std::vector<Url> urls;
  for (auto input : absolute_inputs()) {
    if (auto url = Url::parse(input)) urls.push_back(std::move(*url));
  }
  return urls;
}

void BM_CorpusParse(benchmark::State& state) {
  const auto inputs = absolute_inputs();
  for (auto _ : state) {
    for (auto input : inputs) benchmark::DoNotOptimize(Url::parse(input));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(inputs.size()));
}
BENCHMARK(BM_CorpusParse);

void BM_CorpusSerialize(benchmark::State& state) {
  const auto urls = parsed_corpus();
  for (auto _ : state) {
    for (const auto& url : urls) benchmark::DoNotOptimize(url.href());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(urls.size()));
}
BENCHMARK(BM_CorpusSerialize);

// The relative cases against their bases, parsed once beforehand.
void BM_CorpusResolve(benchmark::State& state) {
  struct Relative {
    std::string_view input;
    Url base;
  };
  static const auto corpus = qm::bench::make_url_corpus(kCorpusSize);
  std::vector<Relative> cases;
  for (const auto& c : corpus) {
    if (c.base.empty()) continue;
    if (auto base = Url::parse(c.base)) cases.push_back({c.input, std::move(*base)});
  }
  for (auto _ : state) {
    for (const auto& c : cases) benchmark::DoNotOptimize(Url::parse(c.input, &c.base));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(cases.size()));
}
BENCHMARK(BM_CorpusResolve);

void BM_CorpusOrigin(benchmark::State& state) {
  const auto urls = parsed_corpus();
  for (auto _ : state) {
    for (const auto& url : urls) benchmark::DoNotOptimize(url.origin());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(urls.size()));
}
BENCHMARK(BM_CorpusOrigin);

// The origin that the program's own origin and page checks compare.
void BM_CorpusUrlOrigin(benchmark::State& state) {
  const auto urls = parsed_corpus();
  for (auto _ : state) {
    for (const auto& url : urls) benchmark::DoNotOptimize(qm::util::url_origin(url));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(urls.size()));
}
BENCHMARK(BM_CorpusUrlOrigin);

void BM_FormParse(benchmark::State& state) {
  constexpr std::string_view kQuery = "q=desktop+notes&hl=en&source=hp&ei=abc%20123&x=%E2%9C%93";
  for (auto _ : state) benchmark::DoNotOptimize(qm::util::form_urlencoded_parse(kQuery));
}
BENCHMARK(BM_FormParse);

}  // namespace
