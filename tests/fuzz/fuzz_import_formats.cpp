// Other browsers' files are outside input. The first byte picks the reader, the rest is the
// file: Chromium bookmarks JSON, an SNSS session, a session backup's LZ4 block with its JSON, a
// Safari property list. No reader may crash; URLs they keep as tabs are http(s).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "browser/import/chromium_bookmarks.h"
#include "browser/import/firefox_session.h"
#include "browser/import/lz4_block.h"
#include "browser/import/safari_reader.h"
#include "browser/import/snss_session.h"

namespace {

using namespace qm::browser;

void check_http(const std::vector<std::string>& urls) {
  for (const auto& url : urls)
    if (!url.starts_with("http")) std::abort();
}

// Every folder a bookmark or folder names is an earlier one of the list.
void check_folders(const ImportResult& r) {
  for (std::size_t i = 0; i < r.folders.size(); ++i)
    if (r.folders[i].parent != kNoImportFolder && r.folders[i].parent >= i) std::abort();
  for (const auto& b : r.bookmarks)
    if (b.folder != kNoImportFolder && b.folder >= r.folders.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view file(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0: {
      ImportResult result;
      read_chromium_bookmarks(file, result);
      check_folders(result);
      break;
    }
    case 1:
      check_http(read_snss_tabs(file));
      break;
    case 2: {
      // The block alone against a bound, then as a whole backup with the header made here.
      const std::size_t bound = file.size() * 4;
      if (auto out = lz4_block_decode(file, bound); out && out->size() > bound) std::abort();
      std::string backup("mozLz40\0", 8);
      const auto declared = static_cast<std::uint32_t>(bound);
      for (int i = 0; i < 4; ++i) backup.push_back(static_cast<char>((declared >> (8 * i)) & 0xff));
      backup.append(file);
      check_http(read_firefox_session_tabs(backup));
      break;
    }
    case 3: {
      ImportResult result;
      if (read_safari_bookmarks(file, result)) {
        for (const auto& b : result.bookmarks)
          if (!b.url.starts_with("http")) std::abort();
      }
      check_folders(result);
      break;
    }
  }
  return 0;
}
