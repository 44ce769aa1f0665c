/*
 * Loads the JSON state files into the members of a Browser at start and writes single members back
 * on request. On loading, read_member gets the text and hands it to a parser; none at either step
 * leaves the member as it was, except that the bookmarks then take the default tree. On saving,
 * save_member turns a copy of the member into text and write_state_file replaces the file.
 */
#include "browser/storage/browser_files.h"

#include <mutex>
#include <system_error>

#include "browser/model/browser.h"
#include "browser/storage/record_json.h"
#include "util/atomic_write.h"

namespace qm::browser {

namespace {

constexpr std::string_view kBrowserFolder = "browser";

// The file's text, or none when it cannot be read.
std::optional<std::string> read_state_file(Browser& b, std::string_view name) {
  auto text = b.env.read_file(b.env.dir / name);
  if (!text) return std::nullopt;
  return std::move(*text);
}

// None stands both for a file that cannot be read and for text that `read` refuses, so callers
// treat the two alike.
template <typename T, typename Read>
std::optional<T> read_member(Browser& b, std::string_view name, Read&& read) {
  auto text = read_state_file(b, name);
  if (!text) return std::nullopt;
  return read(*text);
}

// The copy is taken under the write lock, so the last copy made is the last one written.
template <typename Member, typename Text>
void save_member(Browser& b, RankedMutex<LockRank::file_write>& write_lock, std::string_view name,
                 Member& member, Text&& text) {
  std::lock_guard write(write_lock);
  // The copy is complete before the text is built, so the member stays free for others during the
  // conversion and the disk work.
  write_state_file(b.env.dir, name, text(member.copy()));
}

}  // namespace

std::filesystem::path browser_dir(const std::optional<config::AppFolders>& folders) {
  if (folders) return folders->data / kBrowserFolder;
  // With the error_code form a missing temporary folder is reported here instead of thrown.
  std::error_code ec;
  std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
  if (ec) temp = "/tmp";
  return temp / kBrowserFolder;
}

void load_browser_files(Browser& b) {
  if (auto s = read_member<Settings>(b, kSettingsFile, read_settings)) *b.settings.lock() = *s;
  if (auto s = read_member<std::map<std::string, Site>>(b, kSitesFile, read_sites)) {
    *b.sites.lock() = std::move(*s);
  }
  auto tree = read_member<std::vector<Bookmark>>(b, kBookmarksFile, read_bookmarks);
  if (!tree || tree->empty()) tree = b.env.default_bookmarks;
  *b.bookmarks.lock() = std::move(*tree);
  if (auto list = read_member<std::vector<Download>>(b, kDownloadsFile, read_downloads)) {
    // A download cannot survive a restart.
    for (Download& d : *list) {
      // Any other state text passes unchanged, even one not known here.
      if (d.state == "progress") d.state = "failed";
    }
    *b.downloads.lock() = std::move(*list);
  }
}

void write_state_file(const std::filesystem::path& dir, std::string_view name,
                      std::string_view bytes) {
  std::error_code ignored;
  // A folder that already exists is no error, so every save can make this call.
  std::filesystem::create_directories(dir, ignored);
  (void)util::atomic_write(dir / name, bytes);
}

void save_settings(Browser& b) {
  save_member(b, b.file_locks.settings, kSettingsFile, b.settings, settings_file_text);
}

void save_sites(Browser& b) {
  save_member(b, b.file_locks.sites, kSitesFile, b.sites, sites_file_text);
}

void save_bookmarks(Browser& b) {
  save_member(b, b.file_locks.bookmarks, kBookmarksFile, b.bookmarks, bookmarks_file_text);
}

void save_downloads(Browser& b) {
  save_member(b, b.file_locks.downloads, kDownloadsFile, b.downloads, downloads_file_text);
}

}  // namespace qm::browser
