#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/fd.h"
#include "platform/update_installer.h"
#include "util/result.h"

namespace qm::platform::native {

// A file at the top of an installed folder saying that the folder holds this program alone, so
// that an update may replace the whole folder. Installs into shared prefixes carry none. The
// folders an install makes beside the installed one carry it from the moment they exist, so
// that what an interrupted install leaves is known as ours.
inline constexpr char kBundleMarker[] = ".quillmark-bundle";

// Where the program is installed and how it was started.
struct InstallLayout {
  std::filesystem::path folder;   // the folder an install fills (absolute)
  std::filesystem::path program;  // the program inside it, e.g. "bin/quillmark"
  std::vector<std::string> args;  // the arguments after the program path
};

struct InstallLimits {
  // What the package's files may take once unpacked, all together.
  std::uint64_t max_unpacked_bytes = std::uint64_t{2} << 30;
  // The bytes free for this user on the file system that holds a path; statvfs when unset.
  std::function<util::Result<std::uint64_t>(const std::filesystem::path&)> free_bytes;
};

// The layout of the running program, whose file is <folder>/bin/<name>.
util::Result<InstallLayout> running_layout(std::vector<std::string> args);

// Installs a package that is a .tar.gz of the whole installed folder. Its unpacked size is
// checked against the limit and the free space (with 10 % to spare) before anything is written;
// it is unpacked into a new folder beside the installed one (".<name>.update-XXXXXX", holding the
// marker and the copy), checked, and the two copies are swapped in one step (renameat2 with
// RENAME_EXCHANGE). The previous copy stays in that folder until commit() or roll_back(); an
// advisory lock on its marker keeps other copies of the program from removing it meanwhile.
class TarballInstaller final : public UpdateInstaller {
 public:
  explicit TarballInstaller(InstallLayout layout, InstallLimits limits = {});

  void remove_leftovers() override;
  util::Status install(std::span<const std::uint8_t> package) override;
  util::Status start_installed() override;
  bool installed_running() override;
  void commit() override;
  util::Status roll_back() override;

 private:
  // The folder beside the installed one that an install works in, with the lock on its marker.
  struct Aside {
    std::filesystem::path folder;
    Fd lock;
  };
  void remove_leftovers_locked();
  void drop_aside();
  void end_started();

  InstallLayout layout_;
  InstallLimits limits_;
  std::mutex mutex_;
  std::optional<Aside> aside_;  // holds the previous copy after a swap
  pid_t started_ = -1;
};

// The installer for the running program; where it cannot update itself (run from a build
// folder, say), one whose every call answers why.
std::unique_ptr<UpdateInstaller> running_installer(std::vector<std::string> args);

}  // namespace qm::platform::native
