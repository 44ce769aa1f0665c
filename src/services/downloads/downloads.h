#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/app.h"
#include "platform/user_folders.h"
#include "platform/web_view.h"
#include "services/notices/notices.h"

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
// The first free "stem (n).ext" for n = 1..999, the stem cut (as above) where " (n)" would make
// the name too long; the path itself when it is free or all are taken.
std::filesystem::path unique_download_path(const std::filesystem::path& path);
// Where a download of `suggested_name` is written: a free name in the Downloads folder, which is
// made when missing; the temporary folder when there is none or it cannot be made.
std::filesystem::path download_destination(const platform::UserFolders& folders,
                                           std::string_view suggested_name);

// "Download complete" or "Download failed" on the desktop. A click on the first runs `on_click`,
// or, when none is given, shows the file in the file manager.
void notify_download_done(Notices& notices, core::App& app, const platform::DownloadDone& done,
                          ClickAction on_click = {});

}  // namespace qm::services
