// Parsing speed of the URL parser on the kinds of URLs the app and its browser see.

#include <benchmark/benchmark.h>

#include <string_view>

#include "util/form_urlencoded.h"
#include "util/url.h"

namespace {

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

void BM_ParseTypical(benchmark::State& state) {
  for (auto _ : state) {
    for (auto url : kUrls) benchmark::DoNotOptimize(qm::util::Url::parse(url));
  }
  state.SetItemsProcessed(state.iterations() * std::size(kUrls));
}
BENCHMARK(BM_ParseTypical);

void BM_ParseAndSerialize(benchmark::State& state) {
  for (auto _ : state) {
    for (auto url : kUrls) {
      auto parsed = qm::util::Url::parse(url);
      if (parsed) benchmark::DoNotOptimize(parsed->href());
    }
  }
  state.SetItemsProcessed(state.iterations() * std::size(kUrls));
}
BENCHMARK(BM_ParseAndSerialize);

void BM_ParseRelative(benchmark::State& state) {
  auto base = qm::util::Url::parse("https://localhost/next/mail/inbox/thread?id=1");
  constexpr std::string_view kRelative[] = {
      "../notes", "?page=3", "#top", "/next/home", "//cdn.example.com/x.js", "img/logo.png"};
  for (auto _ : state) {
    for (auto rel : kRelative) benchmark::DoNotOptimize(qm::util::Url::parse(rel, &*base));
  }
  state.SetItemsProcessed(state.iterations() * std::size(kRelative));
}
BENCHMARK(BM_ParseRelative);

void BM_FormParse(benchmark::State& state) {
  constexpr std::string_view kQuery = "q=desktop+notes&hl=en&source=hp&ei=abc%20123&x=%E2%9C%93";
  for (auto _ : state) benchmark::DoNotOptimize(qm::util::form_urlencoded_parse(kQuery));
}
BENCHMARK(BM_FormParse);

}  // namespace
