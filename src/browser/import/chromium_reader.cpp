/*
 * Finds the "Default" profile of one Chromium-family browser and gathers its bookmarks, history
 * and session tabs into one ImportResult. The candidate user data folders are listed first, then
 * compared by file times to pick the profile. Bookmarks and tabs stay empty when their files
 * cannot be read. A "History" that exists is stricter: failing to copy, open or query it fails the
 * whole import, and bookmarks already read go with it.
 */
#include "browser/import/chromium_reader.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "browser/import/chromium_bookmarks.h"
#include "browser/import/import_common.h"
#include "browser/import/import_copy.h"
#include "browser/import/import_read.h"
#include "browser/import/snss_session.h"

namespace qm::browser {

namespace {

// Microseconds between 1601-01-01 and the Unix epoch, in milliseconds.
constexpr std::int64_t kWindowsEpochMs = 11644473600000;

std::vector<std::string> newest_session_tabs(const std::filesystem::path& profile) {
  std::vector<std::filesystem::path> sessions;
  std::error_code ec;
  std::filesystem::directory_iterator it(profile / "Sessions", ec), end;
  // A missing folder sets ec at once and skips the loop; an error midway ends it, and the names
  // found so far still count.
  for (; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().starts_with("Session_")) sessions.push_back(it->path());
  }
  if (sessions.empty()) return {};
  // All paths share one folder, so the greatest file name wins, compared as text: "Session_200"
  // beats "Session_199". Write times play no part.
  const auto newest = std::max_element(sessions.begin(), sessions.end());
  auto bytes = read_import_file(*newest, kMaxImportFileBytes);
  return bytes ? read_snss_tabs(*bytes) : std::vector<std::string>{};
}

}  // namespace

std::vector<std::filesystem::path> chromium_user_data_dirs(const std::string& id,
                                                           const ImportRoots& roots) {
  struct Vendor {
    const char* id;
    const char* config;   // below the configuration folder, and a Flatpak's own
    const char* flatpak;  // the Flatpak's application id
    const char* snap;     // below the home folder, or none
  };
  static constexpr Vendor kVendors[] = {
      {"chrome", "google-chrome", "com.google.Chrome", nullptr},
      {"edge", "microsoft-edge", "com.microsoft.Edge", nullptr},
      {"brave", "BraveSoftware/Brave-Browser", "com.brave.Browser",
       "snap/brave/current/.config/BraveSoftware/Brave-Browser"},
  };
  std::vector<std::filesystem::path> dirs;
  for (const Vendor& v : kVendors) {
    if (id != v.id) continue;
    if (roots.config) dirs.push_back(*roots.config / v.config);
    // The configuration folder's entry is already in the list, so it stays without home. With both
    // folders set, "brave" gives three entries and "chrome" two, having no snap path.
    if (!roots.home) break;
    if (v.snap) dirs.push_back(*roots.home / v.snap);
    dirs.push_back(*roots.home / ".var/app" / v.flatpak / "config" / v.config);
  }
  return dirs;
}

std::optional<std::filesystem::path> chromium_profile_dir(const std::string& id,
                                                          const ImportRoots& roots) {
  const auto dirs = chromium_user_data_dirs(id, roots);
  if (dirs.empty() || !roots.config) return std::nullopt;
  std::optional<std::filesystem::path> best;
  std::filesystem::file_time_type best_time{};
  for (const auto& dir : dirs) {
    const std::filesystem::path profile = dir / "Default";
    // One time stands for a profile: that of "History", with "Bookmarks" asked only when the first
    // gives an error. A fresh "Bookmarks" beside an old "History" is thus ranked by the old time.
    for (const char* name : {"History", "Bookmarks"}) {
      std::error_code ec;
      const auto time = std::filesystem::last_write_time(profile / name, ec);
      if (ec) continue;
      if (!best || time > best_time) {
        best = profile;
        best_time = time;
      }
      break;
    }
  }
  return best ? best : dirs.front() / "Default";
}

std::optional<Visit> chrome_history_row(const DbRow& row) {
  auto time = row.int64(3);
  auto url = row.text(0);
  auto title = row.text(1);
  auto count = row.int64(2);
  if (!time || !url || !count || !is_http_like(*url)) return std::nullopt;
  // A stored 13350000000000000 is 13350000000000 ms, and 1705526400000 after the epoch shift.
  return Visit{std::move(*url), title.value_or(std::string()), *time / 1000 - kWindowsEpochMs,
               static_cast<std::uint32_t>(*count)};
}

util::Result<ImportResult> import_chromium(const std::string& id, const ImportRoots& roots) {
  auto profile = chromium_profile_dir(id, roots);
  if (!profile) return util::fail("not found");
  ImportResult result;
  result.source = id;
  if (auto text = read_import_file(*profile / "Bookmarks", kMaxImportFileBytes))
    read_chromium_bookmarks(*text, result);
  if (path_exists(*profile / "History")) {
    auto copy = copy_locked_db(*profile / "History", roots.temp);
    if (!copy) return util::fail(copy.error());
    auto db = ReadOnlyDb::open(copy->db);
    if (!db) return util::fail(db.error());
    auto read = db->each_row(kChromeHistoryQuery, {"urls"}, [&](const DbRow& row) {
      if (auto visit = chrome_history_row(row)) result.history.push_back(std::move(*visit));
    });
    if (!read) return util::fail(read.error());
  }
  result.tabs = newest_session_tabs(*profile);
  return result;
}

}  // namespace qm::browser
