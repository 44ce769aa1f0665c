#include "platform/linux/tarball_installer.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/linux/unpack_tarball.h"

extern char** environ;

namespace qm::platform::native {
namespace {

namespace fs = std::filesystem;

bool is_regular(const fs::path& path, bool executable) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return !executable || (st.st_mode & S_IXUSR) != 0;
}

// The entries of `folder` and of its sub-folders, one level down, that `other` lacks. A package
// must account for everything near the top of the folder it replaces, so that a shared folder
// (a prefix such as ~/.local, which other programs fill too) is never swapped out.
std::string first_unknown_entry(const fs::path& folder, const fs::path& other) {
  std::error_code ec;
  for (const auto& top : fs::directory_iterator(folder, ec)) {
    const fs::path name = top.path().filename();
    if (!fs::exists(fs::symlink_status(other / name))) return name.string();
    if (!top.is_directory(ec) || top.is_symlink(ec)) continue;
    for (const auto& inner : fs::directory_iterator(top.path(), ec)) {
      const fs::path inner_name = name / inner.path().filename();
      if (!fs::exists(fs::symlink_status(other / inner_name))) return inner_name.string();
    }
  }
  return ec ? folder.string() : std::string();
}

void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

}  // namespace

util::Result<InstallLayout> running_layout(std::vector<std::string> args) {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return util::fail("cannot find the running program: " + ec.message());
  const fs::path bin = self.parent_path();
  if (bin.filename() != "bin" || bin.parent_path().empty() || bin.parent_path() == "/") {
    return util::fail("the running program is not installed in a folder of its own");
  }
  return InstallLayout{bin.parent_path(), fs::path("bin") / self.filename(), std::move(args)};
}

namespace {

class UnavailableInstaller final : public UpdateInstaller {
 public:
  explicit UnavailableInstaller(std::string why) : why_(std::move(why)) {}
  util::Status install(std::span<const std::uint8_t>) override { return util::fail(why_); }
  util::Status start_installed() override { return util::fail(why_); }

 private:
  std::string why_;
};

}  // namespace

std::unique_ptr<UpdateInstaller> running_installer(std::vector<std::string> args) {
  auto layout = running_layout(std::move(args));
  if (!layout) {
    return std::make_unique<UnavailableInstaller>("This copy of Quillmark cannot update itself: " +
                                                  layout.error());
  }
  return std::make_unique<TarballInstaller>(std::move(layout.value()));
}

TarballInstaller::TarballInstaller(InstallLayout layout) : layout_(std::move(layout)) {}

util::Status TarballInstaller::install(std::span<const std::uint8_t> package) {
  const fs::path folder = layout_.folder.lexically_normal();
  const fs::path parent = folder.parent_path();
  if (!folder.is_absolute() || folder.filename().empty() || parent == folder ||
      !is_regular(folder / kBundleMarker, false)) {
    return util::fail("This copy of Quillmark cannot update itself: " + folder.string() +
                      " is not a folder of its own");
  }
  std::string pattern = (parent / ("." + folder.filename().string() + ".update-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    return util::fail("Cannot make a folder beside " + folder.string() + ": " +
                      std::strerror(errno));
  }
  const fs::path staging = pattern;
  std::string error = unpack_tarball(package, staging);
  if (error.empty() && (!is_regular(staging / layout_.program, true) ||
                        !is_regular(staging / kBundleMarker, false))) {
    error = "the package does not hold " + layout_.program.string() + " and " + kBundleMarker;
  }
  if (error.empty()) {
    if (const std::string unknown = first_unknown_entry(folder, staging); !unknown.empty()) {
      error = folder.string() + " holds " + unknown +
              ", which the package does not: it is not a folder of Quillmark's own";
    }
  }
  if (error.empty() && ::chmod(staging.c_str(), 0755) != 0) error = std::strerror(errno);
  if (error.empty() &&
      ::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, folder.c_str(), RENAME_EXCHANGE) != 0) {
    error = "cannot swap in the new copy: " + std::string(std::strerror(errno));
  }
  // After a swap the staging name holds the old copy; the running process keeps its open files.
  remove_quietly(staging);
  if (!error.empty()) return util::fail("The update could not be installed: " + error);
  return {};
}

util::Status TarballInstaller::start_installed() {
  const std::string program = (layout_.folder / layout_.program).string();
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : layout_.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) return util::fail("Cannot start " + program + ": " + std::strerror(rc));
  return {};
}

}  // namespace qm::platform::native
