#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/update_installer.h"
#include "util/result.h"

namespace qm::platform::native {

// A file at the top of an installed folder saying that the folder holds this program alone, so
// that an update may replace the whole folder. Installs into shared prefixes carry none.
inline constexpr char kBundleMarker[] = ".quillmark-bundle";

// Where the program is installed and how it was started.
struct InstallLayout {
  std::filesystem::path folder;   // the folder an install fills (absolute)
  std::filesystem::path program;  // the program inside it, e.g. "bin/quillmark"
  std::vector<std::string> args;  // the arguments after the program path
};

// The layout of the running program, whose file is <folder>/bin/<name>.
util::Result<InstallLayout> running_layout(std::vector<std::string> args);

// Installs a package that is a .tar.gz of the whole installed folder: it is unpacked into a new
// folder beside the installed one, checked, and the two folders are swapped in one step
// (renameat2 with RENAME_EXCHANGE); the old copy is then removed. Starting the new copy spawns
// its program with the original arguments.
class TarballInstaller final : public UpdateInstaller {
 public:
  explicit TarballInstaller(InstallLayout layout);
  util::Status install(std::span<const std::uint8_t> package) override;
  util::Status start_installed() override;

 private:
  InstallLayout layout_;
};

// The installer for the running program; where it cannot update itself (run from a build
// folder, say), one whose every call answers why.
std::unique_ptr<UpdateInstaller> running_installer(std::vector<std::string> args);

}  // namespace qm::platform::native
