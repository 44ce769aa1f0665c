#include "browser/import/chromium_reader.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "browser/import/chromium_bookmarks.h"
#include "browser/import/import_common.h"
#include "browser/import/import_copy.h"
#include "browser/import/snss_session.h"
#include "util/read_file.h"

namespace qm::browser {

namespace {

// Microseconds between 1601-01-01 and the Unix epoch, in milliseconds.
constexpr std::int64_t kWindowsEpochMs = 11644473600000;

std::vector<std::string> newest_session_tabs(const std::filesystem::path& profile) {
  std::vector<std::filesystem::path> sessions;
  std::error_code ec;
  std::filesystem::directory_iterator it(profile / "Sessions", ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().starts_with("Session_")) sessions.push_back(it->path());
  }
  if (sessions.empty()) return {};
  const auto newest = std::max_element(sessions.begin(), sessions.end());
  auto bytes = util::read_file(*newest);
  return bytes ? read_snss_tabs(*bytes) : std::vector<std::string>{};
}

}  // namespace

std::optional<std::filesystem::path> chromium_profile_dir(const std::string& id,
                                                          const ImportRoots& roots) {
  const char* vendor = id == "chrome"  ? "google-chrome"
                       : id == "edge"  ? "microsoft-edge"
                       : id == "brave" ? "BraveSoftware/Brave-Browser"
                                       : nullptr;
  if (!vendor || !roots.config) return std::nullopt;
  return *roots.config / vendor / "Default";
}

std::optional<Visit> chrome_history_row(const DbRow& row) {
  auto time = row.int64(3);
  auto url = row.text(0);
  auto title = row.text(1);
  auto count = row.int64(2);
  if (!time || !url || !count || !is_http_like(*url)) return std::nullopt;
  return Visit{std::move(*url), title.value_or(std::string()), *time / 1000 - kWindowsEpochMs,
               static_cast<std::uint32_t>(*count)};
}

util::Result<ImportResult> import_chromium(const std::string& id, const ImportRoots& roots) {
  auto profile = chromium_profile_dir(id, roots);
  if (!profile) return util::fail("not found");
  ImportResult result;
  result.source = id;
  if (auto text = util::read_file(*profile / "Bookmarks"))
    result.bookmarks = read_chromium_bookmarks(*text);
  if (path_exists(*profile / "History")) {
    auto copy = copy_locked_db(*profile / "History", roots.temp);
    if (!copy) return util::fail(copy.error());
    auto db = ReadOnlyDb::open(copy->db);
    if (!db) return util::fail(db.error());
    auto read = db->each_row(kChromeHistoryQuery, [&](const DbRow& row) {
      if (auto visit = chrome_history_row(row)) result.history.push_back(std::move(*visit));
    });
    if (!read) return util::fail(read.error());
  }
  result.tabs = newest_session_tabs(*profile);
  return result;
}

}  // namespace qm::browser
