#include "platform/linux/tarball_installer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>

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

// What the folders an install makes beside `folder` are called, before their random part.
std::string aside_prefix(const fs::path& folder) {
  return "." + folder.filename().string() + ".update-";
}

// The copy inside such a folder: the package as it is unpacked, the previous copy after a swap.
constexpr char kCopy[] = "copy";

constexpr char kAsideMarkerText[] =
    "This folder holds a Quillmark update while it is installed; it is removed afterwards.\n";

// The marker of `folder`, locked without waiting; none when the folder carries no marker or an
// install of a running copy holds the lock.
Fd lock_marker(const fs::path& folder) {
  Fd fd(::open((folder / kBundleMarker).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    return Fd();
  }
  return fd;
}

// A new folder beside `folder`, marked and locked before anything else is put into it.
util::Result<std::pair<fs::path, Fd>> make_aside(const fs::path& folder) {
  std::string pattern = (folder.parent_path() / (aside_prefix(folder) + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    return util::fail("cannot make a folder beside " + folder.string() + ": " +
                      std::strerror(errno));
  }
  const fs::path aside = pattern;
  Fd marker(::open((aside / kBundleMarker).c_str(),
                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  const std::size_t length = sizeof kAsideMarkerText - 1;
  if (!marker.valid() || ::flock(marker.get(), LOCK_EX) != 0 ||
      ::write(marker.get(), kAsideMarkerText, length) != static_cast<ssize_t>(length) ||
      ::mkdir((aside / kCopy).c_str(), 0755) != 0) {
    const std::string why = std::strerror(errno);
    remove_quietly(aside);
    return util::fail("cannot prepare " + aside.string() + ": " + why);
  }
  return std::pair{aside, std::move(marker)};
}

util::Result<std::uint64_t> statvfs_free_bytes(const fs::path& path) {
  struct statvfs st {};
  if (::statvfs(path.c_str(), &st) != 0) {
    return util::fail("cannot see the free space at " + path.string() + ": " +
                      std::strerror(errno));
  }
  return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}

// A size for the person to read: bytes below a megabyte, else megabytes rounded up or down.
std::string size_text(std::uint64_t bytes, bool round_up) {
  constexpr std::uint64_t kMB = 1'000'000;
  if (bytes < kMB) return std::to_string(bytes) + " bytes";
  return std::to_string((bytes + (round_up ? kMB - 1 : 0)) / kMB) + " MB";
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
  void remove_leftovers() override {}
  util::Status install(std::span<const std::uint8_t>) override { return util::fail(why_); }
  util::Status start_installed() override { return util::fail(why_); }
  bool installed_running() override { return false; }
  void commit() override {}
  util::Status roll_back() override { return util::fail(why_); }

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

TarballInstaller::TarballInstaller(InstallLayout layout, InstallLimits limits)
    : layout_(std::move(layout)), limits_(std::move(limits)) {}

void TarballInstaller::remove_leftovers() {
  std::lock_guard lock(mutex_);
  remove_leftovers_locked();
}

void TarballInstaller::remove_leftovers_locked() {
  const fs::path folder = layout_.folder.lexically_normal();
  // Only an install into a folder of its own makes folders beside it.
  if (folder.filename().empty() || !is_regular(folder / kBundleMarker, false)) return;
  const std::string prefix = aside_prefix(folder);
  std::vector<fs::path> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder.parent_path(), ec)) {
    if (entry.path().filename().string().starts_with(prefix) &&
        fs::is_directory(entry.symlink_status(ec))) {
      found.push_back(entry.path());
    }
  }
  for (const fs::path& aside : found) {
    // A folder whose lock is held belongs to an install that is still going on.
    if (const Fd marker = lock_marker(aside); marker.valid()) {
      remove_quietly(aside);
      continue;
    }
    // Left before its marker was written, the folder is empty; anything else stays.
    std::error_code not_empty;
    fs::remove(aside, not_empty);
  }
}

util::Status TarballInstaller::install(std::span<const std::uint8_t> package) {
  std::lock_guard lock(mutex_);
  const fs::path folder = layout_.folder.lexically_normal();
  const fs::path parent = folder.parent_path();
  auto failed = [](const std::string& why) {
    return util::fail("The update could not be installed: " + why);
  };
  if (!folder.is_absolute() || folder.filename().empty() || parent == folder ||
      !is_regular(folder / kBundleMarker, false)) {
    return util::fail("This copy of Quillmark cannot update itself: " + folder.string() +
                      " is not a folder of its own");
  }
  if (aside_) return failed("the update before it is not finished");
  remove_leftovers_locked();

  // Nothing is written before the package is known to fit.
  const auto size = unpacked_size(package, limits_.max_unpacked_bytes);
  if (!size) return failed(size.error());
  const auto free = limits_.free_bytes ? limits_.free_bytes(parent) : statvfs_free_bytes(parent);
  if (!free) return failed(free.error());
  const std::uint64_t needed = *size + *size / 10;
  if (*free < needed) {
    return failed("it needs " + size_text(needed, true) + " of free space beside " +
                  folder.string() + ", and " + size_text(*free, false) + " are free");
  }

  auto made = make_aside(folder);
  if (!made) return failed(made.error());
  auto [aside, marker] = std::move(made.value());
  const fs::path staging = aside / kCopy;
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
  if (!error.empty()) {
    remove_quietly(aside);
    return failed(error);
  }
  // The running process keeps its open files; the previous copy waits for commit or roll back.
  aside_ = Aside{aside, std::move(marker)};
  return {};
}

util::Status TarballInstaller::start_installed() {
  std::lock_guard lock(mutex_);
  const std::string program = (layout_.folder / layout_.program).string();
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : layout_.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) return util::fail("Cannot start " + program + ": " + std::strerror(rc));
  started_ = pid;
  return {};
}

bool TarballInstaller::installed_running() {
  std::lock_guard lock(mutex_);
  if (started_ <= 0) return false;
  int status = 0;
  const pid_t r = ::waitpid(started_, &status, WNOHANG);
  if (r == 0) return true;
  // Reaped elsewhere: the process itself says whether it is there.
  if (r < 0 && errno == ECHILD && ::kill(started_, 0) == 0) return true;
  started_ = -1;
  return false;
}

void TarballInstaller::end_started() {
  if (started_ <= 0) return;
  ::kill(started_, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int status = 0;
  while (::waitpid(started_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(started_, SIGKILL);
      ::waitpid(started_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  started_ = -1;
}

void TarballInstaller::drop_aside() {
  if (!aside_) return;
  remove_quietly(aside_->folder);
  aside_.reset();
}

void TarballInstaller::commit() {
  std::lock_guard lock(mutex_);
  started_ = -1;  // the new copy runs on its own
  drop_aside();
}

util::Status TarballInstaller::roll_back() {
  std::lock_guard lock(mutex_);
  end_started();
  if (!aside_) return util::fail("there is no previous copy to put back");
  const fs::path previous = aside_->folder / kCopy;
  const fs::path folder = layout_.folder.lexically_normal();
  if (::renameat2(AT_FDCWD, previous.c_str(), AT_FDCWD, folder.c_str(), RENAME_EXCHANGE) != 0) {
    // The previous copy stays aside, locked, for as long as this process runs.
    return util::fail("the previous copy could not be put back: " +
                      std::string(std::strerror(errno)));
  }
  drop_aside();
  return {};
}

}  // namespace qm::platform::native
