#include "services/downloads/downloads.h"

#include <cstdlib>
#include <system_error>

#include "platform/event_loop.h"
#include "platform/opener.h"
#include "util/text.h"

namespace qm::services {

namespace fs = std::filesystem;

std::optional<fs::path> downloads_folder(const platform::UserFolders& folders,
                                         std::string_view home) {
  if (home.empty() || home.front() != '/') return std::nullopt;
  if (auto dir = folders.downloads()) return dir;
  return fs::path(home) / "Downloads";
}

std::optional<fs::path> downloads_folder(const platform::UserFolders& folders) {
  const char* home = std::getenv("HOME");
  return downloads_folder(folders, home ? home : "");
}

std::string safe_download_name(std::string_view proposed) {
  const std::size_t cut = proposed.find_last_of("/\\");
  if (cut != std::string_view::npos) proposed.remove_prefix(cut + 1);
  std::string name = util::sanitize_file_name(proposed, 200);
  if (name.empty() || name == "." || name == "..") return "download";
  return name;
}

fs::path unique_download_path(const fs::path& path) {
  // Any entry counts as taken, a dangling link too: the download must never write through it.
  auto taken = [](const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
  };
  if (!taken(path)) return path;
  const std::string stem = path.stem().string();
  const std::string ext = path.has_extension() ? path.extension().string() : std::string();
  const fs::path folder = path.parent_path();
  for (int n = 1; n <= 999; ++n) {
    fs::path candidate = folder / (stem + " (" + std::to_string(n) + ")" + ext);
    if (!taken(candidate)) return candidate;
  }
  return path;
}

fs::path download_destination(const platform::UserFolders& folders,
                              std::string_view suggested_name) {
  std::error_code ec;
  fs::path folder;
  if (auto dir = downloads_folder(folders)) {
    folder = *dir;
    fs::create_directories(folder, ec);
  }
  if (folder.empty() || ec) folder = fs::temp_directory_path(ec);
  return unique_download_path(folder / safe_download_name(suggested_name));
}

void notify_download_done(Notices& notices, core::App& app, const platform::DownloadDone& done,
                          ClickAction on_click) {
  if (!done.ok) {
    notices.show(app, "Download failed", "The file could not be saved.");
    return;
  }
  const fs::path path(done.path);
  const std::string name = path.filename().empty() ? "File" : util::path_display(path.filename());
  if (!on_click && !done.path.empty()) {
    on_click = [file = done.path](core::App& a) {
      a.platform.loop.post([&a, file] { (void)a.platform.opener.reveal_file(file); });
    };
  }
  notices.show(app, "Download complete", name + " saved to Downloads", std::move(on_click));
}

}  // namespace qm::services
