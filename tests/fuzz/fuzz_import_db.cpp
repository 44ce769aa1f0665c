// The bytes as the copied database of another browser, then each reader's query with its row
// conversion: SQLite reads the hostile file read-only (its plain tables only, within the query
// limits), and no row may crash a conversion.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "browser/import/chromium_reader.h"
#include "browser/import/firefox_reader.h"
#include "browser/import/readonly_db.h"
#include "browser/import/safari_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qm::browser;
  static const std::filesystem::path file =
      std::filesystem::temp_directory_path() /
      ("qm-fuzz-import-db-" + std::to_string(::getpid()) + ".sqlite");
  std::filesystem::remove(file.string() + "-wal");
  std::filesystem::remove(file.string() + "-shm");
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  auto db = ReadOnlyDb::open(file);
  if (!db) return 0;
  (void)db->each_row(kChromeHistoryQuery, {"urls"},
                     [](const DbRow& row) { (void)chrome_history_row(row); });
  (void)db->each_row(kFirefoxBookmarkQuery, {"moz_bookmarks", "moz_places"},
                     [](const DbRow& row) { (void)firefox_bookmark_row(row); });
  (void)db->each_row(kFirefoxHistoryQuery, {"moz_places"},
                     [](const DbRow& row) { (void)firefox_history_row(row); });
  (void)db->each_row(kSafariHistoryQuery, {"history_items", "history_visits"},
                     [](const DbRow& row) { (void)safari_history_row(row); });
  return 0;
}
