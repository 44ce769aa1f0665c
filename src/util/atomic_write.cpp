#include "util/atomic_write.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "util/encoding.h"
#include "util/text.h"

namespace qm::util {

namespace {

Failure<std::string> os_error(int err) {
  return fail(std::system_category().message(err));
}

// Closes the descriptor unless it was handed back; the temporary file is removed unless kept.
class TempFile {
 public:
  TempFile(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!kept_) ::unlink(path_.c_str());
  }
  int fd() const { return fd_; }
  const std::filesystem::path& path() const { return path_; }
  int close() {
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }
  void keep() { kept_ = true; }

 private:
  std::filesystem::path path_;
  int fd_;
  bool kept_ = false;
};

Result<std::string> random_tag() {
  std::uint8_t bytes[4];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    got += static_cast<std::size_t>(n);
  }
  return hex_lower(std::span<const std::uint8_t>(bytes));
}

Status write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

Status atomic_write(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  std::filesystem::path target = path;
  struct stat old {};
  bool exists = ::lstat(target.c_str(), &old) == 0;
  if (exists && S_ISLNK(old.st_mode)) {
    // Write through a symbolic link rather than replacing the link by a plain file.
    std::error_code ec;
    auto resolved = std::filesystem::canonical(target, ec);
    if (!ec) target = resolved;
    exists = ::stat(target.c_str(), &old) == 0;
  }
  if (exists) {
    // rename() would replace a file the user may not write, so check first. A file without any
    // write permission bit is read-only even for a user whom access() lets through.
    if (::access(target.c_str(), W_OK) != 0) return os_error(errno);
    if ((old.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return os_error(EACCES);
  }

  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  std::string name = target.filename().empty() ? "document" : path_display(target.filename());

  auto tag = random_tag();
  if (!tag) return fail(tag.error());
  const auto temp_path = folder / (".~" + name + ".qm-" + *tag + ".tmp");

  const mode_t mode = exists ? (old.st_mode & 07777) : 0666;
  const int fd = ::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return os_error(errno);
  TempFile temp(temp_path, fd);

  if (auto w = write_all(temp.fd(), bytes); !w) return w;
  if (::fsync(temp.fd()) != 0) return os_error(errno);
  // The create mode went through the umask; give the new file the old file's exact bits.
  if (exists) (void)::fchmod(temp.fd(), old.st_mode & 07777);
  if (temp.close() != 0) return os_error(errno);
  if (::rename(temp.path().c_str(), target.c_str()) != 0) return os_error(errno);
  temp.keep();

  // Make the rename itself durable. The new content is already in place, so a folder that
  // cannot be synced does not make the write fail.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
  return {};
}

Status atomic_write(const std::filesystem::path& path, std::string_view bytes) {
  return atomic_write(path,
                      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace qm::util
