#include "services/downloads/downloads.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <system_error>

#include "platform/event_loop.h"
#include "platform/opener.h"
#include "util/crypto.h"
#include "util/encoding.h"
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
constexpr int kNumberedNames = 999;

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

std::optional<fs::path> unique_download_path(const fs::path& path, int random_tries) {
  // Any entry counts as taken, a dangling link too: the download must never write through it.
  // So does a name whose engine temporary is there: the engine would write into that.
  auto taken = [](const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec)) ||
           fs::exists(fs::symlink_status(p.string() + std::string(kEngineSuffix), ec));
  };
  if (!taken(path)) return path;
  const std::string stem = path.stem().string();
  const std::string ext = path.has_extension() ? path.extension().string() : std::string();
  const fs::path folder = path.parent_path();
  for (int n = 1; n <= kNumberedNames; ++n) {
    fs::path candidate =
        folder / fit_name(stem, " (" + std::to_string(n) + ")" + ext, kNoCharLimit);
    if (!taken(candidate)) return candidate;
  }
  // Someone filled the numbers on purpose: a name nobody can guess.
  for (int i = 0; i < random_tries; ++i) {
    std::array<std::uint8_t, 4> random{};
    if (!util::fill_random(random)) break;
    fs::path candidate =
        folder / fit_name(stem, " (" + util::hex_lower(random) + ")" + ext, kNoCharLimit);
    if (!taken(candidate)) return candidate;
  }
  return std::nullopt;
}

util::Result<fs::path> reserve_download_file(const platform::UserFolders& folders,
                                             std::string_view suggested_name, int random_tries) {
  std::error_code ec;
  fs::path folder;
  if (auto dir = downloads_folder(folders)) {
    folder = *dir;
    fs::create_directories(folder, ec);
  }
  if (folder.empty() || ec) folder = fs::temp_directory_path(ec);
  const std::string name = safe_download_name(suggested_name);
  // Another download may take the name found free before the file is made: look again.
  for (int attempt = 0; attempt < 8; ++attempt) {
    const auto path = unique_download_path(folder / name, random_tries);
    if (!path) break;
    const int fd =
        ::open(path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      return *path;
    }
    if (errno != EEXIST && errno != ELOOP)
      return util::fail(name + " could not be saved in " + util::path_display(folder) + ": " +
                        std::generic_category().message(errno));
  }
  return util::fail(name + " could not be saved: every name for it in " +
                    util::path_display(folder) + " is taken");
}

std::string saved_to_text(const platform::UserFolders& folders, const fs::path& file) {
  const std::string name = file.filename().empty() ? "File" : util::path_display(file.filename());
  const auto downloads = downloads_folder(folders);
  if (file.empty() || (downloads && file.parent_path() == *downloads))
    return name + " saved to Downloads";
  // Not where the person looks for downloads (the folder could not be made, or is a link to
  // nowhere): say where it is.
  return name + " saved to " + util::path_display(file.parent_path());
}

void notify_download_done(Notices& notices, core::App& app, const platform::DownloadDone& done,
                          ClickAction on_click) {
  if (!done.ok) {
    notices.show(app, "Download failed", "The file could not be saved.");
    return;
  }
  if (!on_click && !done.path.empty()) {
    on_click = [file = done.path](core::App& a) {
      a.platform.loop.post([&a, file] { (void)a.platform.opener.reveal_file(file); });
    };
  }
  notices.show(app, "Download complete", saved_to_text(app.platform.user_folders, done.path),
               std::move(on_click));
}

}  // namespace qm::services
