#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/app.h"
#include "platform/user_folders.h"
#include "platform/web_view.h"
#include "services/notices/notices.h"
#include "util/result.h"

namespace qm::services {

// The person's Downloads folder: the desktop's own, else "Downloads" in `home`; nothing when
// `home` is not an absolute path.
std::optional<std::filesystem::path> downloads_folder(const platform::UserFolders& folders,
                                                      std::string_view home);
// The same with $HOME.
std::optional<std::filesystem::path> downloads_folder(const platform::UserFolders& folders);

// A server-proposed name made safe to join to a folder: last component only, control
// characters and separators removed, "download" when nothing is left. At most 200 characters
// and 244 bytes, so that the engine's ".wkdownload" still fits a 255-byte name; a longer name is
// cut between characters at the end of its stem, keeping the extension.
std::string safe_download_name(std::string_view proposed);
// A free name for the path: itself, else the first free "stem (n).ext" for n = 1..999, else
// "stem (8 random hexadecimal digits).ext" (up to `random_tries` draws); the stem cut (as above)
// where the tail would make the name too long. A name counts as taken when anything is there, a
// dangling link too, or the engine's temporary of that name. None when every one tried is taken:
// a taken name is never answered.
std::optional<std::filesystem::path> unique_download_path(const std::filesystem::path& path,
                                                          int random_tries = 16);
// Where a download of `suggested_name` is written, reserved: an empty file made by this call
// (O_CREAT|O_EXCL|O_NOFOLLOW, so never a file or link that was there) under a free name in the
// Downloads folder, which is made when missing; the temporary folder when there is none or it
// cannot be made. Fails with a text for the person when no free name is left or the file cannot
// be made.
util::Result<std::filesystem::path> reserve_download_file(const platform::UserFolders& folders,
                                                          std::string_view suggested_name,
                                                          int random_tries = 16);
// "<name> saved to Downloads", or, for a file outside the Downloads folder, "saved to" the folder
// it is in; "File" for a path without a name.
std::string saved_to_text(const platform::UserFolders& folders, const std::filesystem::path& file);

// "Download complete" or "Download failed" on the desktop. A click on the first runs `on_click`,
// or, when none is given, shows the file in the file manager.
void notify_download_done(Notices& notices, core::App& app, const platform::DownloadDone& done,
                          ClickAction on_click = {});

}  // namespace qm::services
