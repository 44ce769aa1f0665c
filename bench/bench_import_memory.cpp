// What the import readers cost in memory on files made to exhaust it. Each case runs once in a
// child process, whose peak resident memory above its start is reported as "peak_MiB" (the input
// itself is made before the fork and not counted). The child's address space is capped at
// 2 GiB, so that a reader that still grew without bound would fail there ("failed" 1) instead
// of taking the machine.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "browser/import/chromium_bookmarks.h"
#include "browser/import/chromium_reader.h"
#include "browser/import/firefox_session.h"
#include "browser/import/html_bookmarks.h"
#include "browser/import/safari_reader.h"
#include "child_peak.h"

namespace {

namespace fs = std::filesystem;
using namespace qm::browser;

using qm::bench::child_peak_kib;

void report(benchmark::State& state, const std::string& input, const std::function<void()>& work) {
  long peak = 0;
  for (auto _ : state) peak = child_peak_kib(work);
  state.counters["input_MiB"] = static_cast<double>(input.size()) / (1024 * 1024);
  state.counters["peak_MiB"] = peak < 0 ? 0 : static_cast<double>(peak) / 1024;
  state.counters["failed"] = peak < 0 ? 1 : 0;
}

fs::path scratch_file(const std::string& name, const std::string& bytes) {
  const fs::path dir =
      fs::temp_directory_path() / ("qm-bench-import-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path file = dir / name;
  std::ofstream(file, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return file;
}

// 20,000 headings that are never closed, then 20,000 links (1.4 MB).
void BM_HtmlUnclosedHeadings(benchmark::State& state) {
  std::string html;
  for (int i = 0; i < 20'000; ++i) html += "<DT><H3>Folder " + std::to_string(i) + "</H3><DL><p>\n";
  for (int i = 0; i < 20'000; ++i)
    html += "<DT><A HREF=\"https://site.test/" + std::to_string(i) + "\">Link</A>\n";
  const fs::path file = scratch_file("unclosed.html", html);
  report(state, html, [&] { benchmark::DoNotOptimize(import_bookmarks_html(file)); });
  fs::remove_all(file.parent_path());
}
BENCHMARK(BM_HtmlUnclosedHeadings)->Iterations(1);

// A 16 MB "Bookmarks": 100 nested folders of 80,000-byte names, then 8 MB of links.
void BM_ChromeLongFolderNames(benchmark::State& state) {
  std::string open, close;
  for (int i = 0; i < 100; ++i) {
    open += R"J({"type":"folder","name":")J" + std::string(80'000, 'a' + i % 26) +
            R"J(","children":[)J";
    close += "]}";
  }
  std::string links;
  while (links.size() < 8u * 1024 * 1024)
    links += R"J({"type":"url","name":"x","url":"https://a.test/"},)J";
  links += R"J({"type":"url","name":"x","url":"https://a.test/"})J";
  const std::string json = R"J({"roots":{"bookmark_bar":)J" + open + links + close + "}}";
  report(state, json, [&] {
    ImportResult result;
    read_chromium_bookmarks(json, result);
    benchmark::DoNotOptimize(result);
  });
}
BENCHMARK(BM_ChromeLongFolderNames)->Iterations(1);

// A 260 KB "recovery.jsonlz4" that expands to 64 MiB of "[": one literal, then one match of
// the rest at offset 1, then the five literals a block ends with.
void BM_FirefoxBracketBomb(benchmark::State& state) {
  constexpr std::uint32_t kDecoded = kMaxFirefoxSessionSize;
  std::string backup("mozLz40\0", 8);
  for (int i = 0; i < 4; ++i) backup.push_back(static_cast<char>((kDecoded >> (8 * i)) & 0xff));
  backup.push_back(static_cast<char>(0x1F));  // 1 literal, a long match
  backup.push_back('[');
  backup.push_back(1);  // offset 1
  backup.push_back(0);
  std::size_t rest = kDecoded - 1 - 5 - 4 - 15;  // the match's length beyond 4 + 15
  for (; rest >= 255; rest -= 255) backup.push_back(static_cast<char>(255));
  backup.push_back(static_cast<char>(rest));
  backup.push_back(static_cast<char>(0x50));  // five literals end the block
  backup += "[[[[[";
  report(state, backup, [&] { benchmark::DoNotOptimize(read_firefox_session_tabs(backup)); });
}
BENCHMARK(BM_FirefoxBracketBomb)->Iterations(1);

// Safari's list nested 100,000 deep (XML); the library's reader would recurse that deep.
void BM_SafariDeepPlist(benchmark::State& state) {
  std::string xml = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
  for (int i = 0; i < 100'000; ++i) xml += "<array>";
  for (int i = 0; i < 100'000; ++i) xml += "</array>";
  xml += "</plist>";
  report(state, xml, [&] {
    ImportResult result;
    benchmark::DoNotOptimize(read_safari_bookmarks(xml, result));
  });
}
BENCHMARK(BM_SafariDeepPlist)->Iterations(1);

// A Chrome profile whose "Bookmarks" is a link to /dev/zero, which never ends.
void BM_ChromeBookmarksFromDevZero(benchmark::State& state) {
  const fs::path home = fs::temp_directory_path() / ("qm-bench-home-" + std::to_string(::getpid()));
  const fs::path profile = home / ".config/google-chrome/Default";
  fs::create_directories(profile);
  fs::remove(profile / "Bookmarks");
  fs::create_symlink("/dev/zero", profile / "Bookmarks");
  const ImportRoots roots{home, home / ".config", fs::temp_directory_path()};
  report(state, "", [&] { benchmark::DoNotOptimize(import_chromium("chrome", roots)); });
  fs::remove_all(home);
}
BENCHMARK(BM_ChromeBookmarksFromDevZero)->Iterations(1);

}  // namespace
