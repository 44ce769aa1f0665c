#include "services/downloads/downloads.h"

#include <cstdlib>
#include <system_error>

#include "platform/event_loop.h"
#include "platform/opener.h"
#include "util/text.h"
#include "util/utf8.h"

namespace qm::services {

namespace fs = std::filesystem;

namespace {

// The engine writes a download in progress to the name plus this suffix, and a name may have
// at most 255 bytes: the name itself gets what is left.
constexpr std::string_view kEngineSuffix = ".wkdownload";
constexpr std::size_t kMaxNameBytes = 255 - kEngineSuffix.size();
constexpr std::size_t kMaxNameChars = 200;
constexpr std::size_t kNoCharLimit = std::string_view::npos;
// The longest UTF-8 character: a kept tail must leave room for one character of the stem.
constexpr std::size_t kMaxCharBytes = 4;

std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < text.size(); ++n) util::utf8_next(text, pos);
  return n;
}

// stem + tail within the limits, cut from the end of the stem so that the tail (an extension,
// a " (n)") stays; a tail that leaves no room for the stem is cut with it.
std::string fit_name(std::string_view stem, std::string_view tail, std::size_t max_chars) {
  const std::size_t tail_chars = char_count(tail);
  if (tail.size() + kMaxCharBytes > kMaxNameBytes ||
      (max_chars != kNoCharLimit && tail_chars + 1 > max_chars)) {
    return std::string(
        util::utf8_prefix(std::string(stem) + std::string(tail), kMaxNameBytes, max_chars));
  }
  const std::size_t stem_chars = max_chars == kNoCharLimit ? kNoCharLimit : max_chars - tail_chars;
  return std::string(util::utf8_prefix(stem, kMaxNameBytes - tail.size(), stem_chars)) +
         std::string(tail);
}

// The extension as the path library sees it: from the last ".", unless that starts the name.
std::size_t extension_start(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? name.size() : dot;
}

}  // namespace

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
  const std::string name = util::sanitize_file_name(proposed, kNoCharLimit);
  if (name.empty() || name == "." || name == "..") return "download";
  const std::size_t ext = extension_start(name);
  return fit_name(std::string_view(name).substr(0, ext), std::string_view(name).substr(ext),
                  kMaxNameChars);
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
    fs::path candidate =
        folder / fit_name(stem, " (" + std::to_string(n) + ")" + ext, kNoCharLimit);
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
