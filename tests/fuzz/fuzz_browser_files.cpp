// The browser's state files come from disk and may be anything. The first byte picks the
// reader, the rest is the file. No reader may crash, and whatever one accepts must write out and
// read back as the same records.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "browser/storage/record_json.h"

namespace {

using namespace qm::browser;

template <typename Read, typename Write>
void round_trip(std::string_view text, Read read, Write write) {
  const auto records = read(text);
  if (records && read(write(*records)) != records) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 5) {
    case 0:
      round_trip(text, read_settings, settings_file_text);
      break;
    case 1:
      round_trip(text, read_sites, sites_file_text);
      break;
    case 2:
      round_trip(text, read_bookmarks, bookmarks_file_text);
      break;
    case 3:
      round_trip(text, read_downloads, downloads_file_text);
      break;
    default:
      round_trip(text, read_visits, visits_text);
      break;
  }
  return 0;
}
