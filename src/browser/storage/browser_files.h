#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "config/app_folders.h"

namespace qm::browser {

struct Browser;

inline constexpr std::string_view kSettingsFile = "settings.json";
inline constexpr std::string_view kSitesFile = "sites.json";
inline constexpr std::string_view kBookmarksFile = "bookmarks.json";
inline constexpr std::string_view kDownloadsFile = "downloads.json";
inline constexpr std::string_view kHistoryFile = "history.bin";

// The data folder + "browser", or the system's temporary folder + "browser" when there is no
// data folder. Creates nothing.
std::filesystem::path browser_dir(const std::optional<config::AppFolders>& folders);

// Fills a fresh record from the four JSON files of its folder, once, before anyone else sees
// it. A file that is missing or breaks a reading rule gives its default (the default bookmark
// tree also for an empty list) and stays on disk until the next save of its member; a download
// left "progress" reads as "failed". Writes nothing.
void load_browser_files(Browser& browser);

// Each copies its member under the member's lock, creates the folder and replaces the file
// (util::atomic_write), all under the file's write lock; failures are ignored (the next save
// writes the member again). `save_downloads` leaves out the private entries.
void save_settings(Browser& browser);
void save_sites(Browser& browser);
void save_bookmarks(Browser& browser);
void save_downloads(Browser& browser);

// Creates `dir` and replaces `dir`/`name` with `bytes`; failures are ignored.
void write_state_file(const std::filesystem::path& dir, std::string_view name,
                      std::string_view bytes);

}  // namespace qm::browser
