/*
 * Picks the Firefox profile whose "places.sqlite" was written last and turns it into one
 * ImportResult. Candidates come from the profile roots and from each root's profiles.ini, and
 * their write times decide. The database is copied once, and both queries, bookmarks then history,
 * run on that copy; a failure in any of these steps fails the import. The session backup is read
 * last and is optional: without it the tabs stay empty.
 */
#include "browser/import/firefox_reader.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "browser/import/firefox_session.h"
#include "browser/import/import_common.h"
#include "browser/import/import_copy.h"
#include "browser/import/import_read.h"

namespace qm::browser {

namespace {

constexpr std::uint64_t kMaxIniBytes = 1024 * 1024;

// The absolute "Path=" values of profiles.ini; relative ones name entries of its own folder,
// which are candidates already.
std::vector<std::filesystem::path> ini_profile_paths(const std::filesystem::path& ini) {
  std::vector<std::filesystem::path> out;
  auto text = read_import_file(ini, kMaxIniBytes);
  if (!text) return out;
  std::string_view rest = *text;
  while (!rest.empty()) {
    // Without a further newline, end is npos: substr then takes all that is left, and rest becomes
    // empty, which ends the loop after this last line.
    std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // The key must start the line in exactly this case. "Path=/data/ff" gives "/data/ff", while
    // "Path=Profiles/x" is dropped below as relative.
    if (!line.starts_with("Path=")) continue;
    std::filesystem::path path(std::string(line.substr(5)));
    if (path.is_absolute()) out.push_back(std::move(path));
  }
  return out;
}

}  // namespace

std::vector<std::filesystem::path> firefox_profile_roots(const ImportRoots& roots) {
  if (!roots.home) return {};
  return {*roots.home / ".mozilla/firefox", *roots.home / "snap/firefox/common/.mozilla/firefox",
          *roots.home / ".var/app/org.mozilla.firefox/.mozilla/firefox"};
}

std::optional<std::filesystem::path> firefox_profile_dir(const ImportRoots& roots) {
  std::vector<std::filesystem::path> candidates;
  for (const auto& base : firefox_profile_roots(roots)) {
    std::error_code ec;
    std::filesystem::directory_iterator it(base, ec), end;
    // Entries are not filtered here, so plain files such as profiles.ini become candidates too.
    // They drop out below, where no write time can be read for a "places.sqlite" under them.
    for (; !ec && it != end; it.increment(ec)) candidates.push_back(it->path());
    for (auto& path : ini_profile_paths(base / "profiles.ini"))
      candidates.push_back(std::move(path));
  }

  std::optional<std::filesystem::path> best;
  std::filesystem::file_time_type best_time{};
  for (const auto& candidate : candidates) {
    std::error_code tec;
    auto time = std::filesystem::last_write_time(candidate / "places.sqlite", tec);
    if (tec) continue;
    if (!best || time > best_time) {
      best = candidate;
      best_time = time;
    }
  }
  return best;
}

std::optional<FirefoxBookmark> firefox_bookmark_row(const DbRow& row) {
  auto folder = row.text(0);
  auto title = row.nullable_text(1);
  auto url = row.text(2);
  if (!folder || !title || !url) return std::nullopt;
  // An empty outer optional, refused above, means the column could not be read; an empty inner one
  // is a NULL, which the query gives when bookmark and page both lack a title. NULL and "" both
  // end up as the URL.
  std::string name = title->value_or(std::string());
  if (name.empty()) name = *url;
  return FirefoxBookmark{import_title(*folder), import_title(name), std::move(*url)};
}

std::optional<Visit> firefox_history_row(const DbRow& row) {
  auto url = row.text(0);
  auto title = row.text(1);
  auto count = row.int64(2);
  auto last = row.int64(3);
  if (!url || !title || !count || !last) return std::nullopt;
  // Already counted from the Unix epoch, so only the unit changes: 1700000000123456 becomes
  // 1700000000123. A missing date arrives from the query as 0 and stays 0.
  return Visit{std::move(*url), std::move(*title), *last / 1000,
               static_cast<std::uint32_t>(*count)};
}

util::Result<ImportResult> import_firefox(const ImportRoots& roots) {
  auto profile = firefox_profile_dir(roots);
  if (!profile) return util::fail("Firefox profile not found");
  ImportResult result;
  result.source = "firefox";
  auto copy = copy_locked_db(*profile / "places.sqlite", roots.temp);
  if (!copy) return util::fail(copy.error());
  auto db = ReadOnlyDb::open(copy->db);
  if (!db) return util::fail(db.error());
  // Each folder title once, however many links it holds.
  std::unordered_map<std::string, std::uint32_t> folders;
  auto read =
      db->each_row(kFirefoxBookmarkQuery, {"moz_bookmarks", "moz_places"}, [&](const DbRow& row) {
        auto b = firefox_bookmark_row(row);
        if (!b) return;
        std::uint32_t folder = kNoImportFolder;
        if (!b->folder.empty()) {
          // The size before the insert is the index the new folder will get, so the push must
          // follow directly. Parents titled "News", "Dev", "News" give 0, 1, 0: folders sharing a
          // title merge into one, and all sit at the top level.
          auto [it, added] =
              folders.try_emplace(b->folder, static_cast<std::uint32_t>(result.folders.size()));
          if (added) result.folders.push_back({kNoImportFolder, b->folder});
          folder = it->second;
        }
        result.bookmarks.push_back({folder, std::move(b->title), std::move(b->url)});
      });
  if (!read) return util::fail(read.error());
  read = db->each_row(kFirefoxHistoryQuery, {"moz_places"}, [&](const DbRow& row) {
    if (auto visit = firefox_history_row(row)) result.history.push_back(std::move(*visit));
  });
  if (!read) return util::fail(read.error());
  if (auto bytes = read_import_file(*profile / "sessionstore-backups" / "recovery.jsonlz4",
                                    kMaxImportFileBytes))
    result.tabs = read_firefox_session_tabs(*bytes);
  return result;
}

}  // namespace qm::browser
