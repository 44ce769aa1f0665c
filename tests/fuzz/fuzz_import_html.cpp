// A bookmark HTML file is whatever the user picked. The scan must end, never read outside the
// text, and keep only links whose URL was http(s).
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "browser/import/html_bookmarks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto result = qm::browser::scan_bookmarks_html(text);
  for (const auto& b : result.bookmarks) {
    if (!b.url.starts_with("http") || b.url.size() > size || b.title.size() > size) std::abort();
    if (b.folder != qm::browser::kNoImportFolder && b.folder >= result.folders.size()) std::abort();
  }
  for (std::size_t i = 0; i < result.folders.size(); ++i) {
    const auto parent = result.folders[i].parent;
    if (parent != qm::browser::kNoImportFolder && parent >= i) std::abort();
  }
  if (qm::browser::decode_html_entities(text).size() > size) std::abort();
  return 0;
}
