// Import readers on large inputs: a session backup's LZ4 block, a bookmark file of 50,000
// links, and bookmark files of 10 MB (as exported, and of headings that never end) imported from
// disk as the import page does it. The inputs are made here with a fixed seed.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "browser/import/html_bookmarks.h"
#include "browser/import/lz4_block.h"

namespace {

// A valid block of `sequences` sequences: 8 literals each, then a match of 4-67 bytes at an
// offset into what came before (often overlapping), as compressed JSON looks; the last
// sequence is literals only. `size` gets the decoded size.
std::string make_block(int sequences, std::size_t& size) {
  std::mt19937 rng(7);
  std::string block;
  size = 0;
  const std::string alphabet = "{}[]\":,abcdefghttps://tab.test/entries";
  for (int i = 0; i < sequences; ++i) {
    const std::size_t extra = rng() % 64;  // match length − 4
    block.push_back(static_cast<char>((8 << 4) | std::min<std::size_t>(extra, 15)));
    for (int j = 0; j < 8; ++j) block.push_back(alphabet[rng() % alphabet.size()]);
    size += 8;
    const std::size_t offset = 1 + rng() % std::min<std::size_t>(size, 4096);
    block.push_back(static_cast<char>(offset & 0xff));
    block.push_back(static_cast<char>(offset >> 8));
    if (extra >= 15) block.push_back(static_cast<char>(extra - 15));
    size += extra + 4;
  }
  block.push_back(static_cast<char>(4 << 4));
  block += "tail";
  size += 4;
  return block;
}

void BM_Lz4BlockDecode(benchmark::State& state) {
  std::size_t size = 0;
  const std::string block = make_block(static_cast<int>(state.range(0)), size);
  for (auto _ : state) {
    auto out = qm::browser::lz4_block_decode(block, size);
    if (!out || out->size() != size) state.SkipWithError("block did not decode");
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_Lz4BlockDecode)->Arg(10'000)->Arg(200'000);

std::string make_bookmark_file(int links) {
  std::string html = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p>\n";
  for (int i = 0; i < links; ++i) {
    if (i % 100 == 0)
      html += "<DT><H3 ADD_DATE=\"1\">Folder &amp; " + std::to_string(i) + "</H3>\n<DL><p>\n";
    html += "<DT><A HREF=\"https://site" + std::to_string(i) +
            ".test/path?a=1&amp;b=2\" ADD_DATE=\"1700000000\">Page " + std::to_string(i) + "</A>\n";
    if (i % 100 == 99) html += "</DL><p>\n";
  }
  return html + "</DL>\n";
}

void BM_ScanBookmarksHtml(benchmark::State& state) {
  const std::string html = make_bookmark_file(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto result = qm::browser::scan_bookmarks_html(html);
    if (result.bookmarks.size() != static_cast<std::size_t>(state.range(0)))
      state.SkipWithError("wrong bookmark count");
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * html.size()));
}
BENCHMARK(BM_ScanBookmarksHtml)->Arg(50'000);

// 10 MB: an exported file (folders of 100 links), or headings with neither ">" nor "</h3" (each
// one sent the old scan to the end of the file).
std::string ten_megabytes(bool hostile) {
  constexpr std::size_t kSize = 10u * 1024 * 1024;
  if (!hostile) {
    std::string html = make_bookmark_file(120'000);
    html.resize(std::min(html.size(), kSize));
    return html;
  }
  std::string html;
  while (html.size() < kSize) html += "<DT><H3 FOLDED ADD_DATE=1 ";
  return html;
}

void BM_ImportBookmarksFile10MB(benchmark::State& state) {
  const bool hostile = state.range(0) != 0;
  const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                     ("qm-bench-bookmarks-" + std::to_string(::getpid()) + ".html");
  const std::string html = ten_megabytes(hostile);
  std::ofstream(file, std::ios::binary)
      .write(html.data(), static_cast<std::streamsize>(html.size()));
  for (auto _ : state) {
    auto result = qm::browser::import_bookmarks_html(file);
    if (!result) state.SkipWithError("import failed");
    benchmark::DoNotOptimize(result);
  }
  std::filesystem::remove(file);
  state.SetLabel(hostile ? "headings without their ends" : "exported file");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * html.size()));
}
BENCHMARK(BM_ImportBookmarksFile10MB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
