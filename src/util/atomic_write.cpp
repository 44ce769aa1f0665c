#include "util/atomic_write.h"
#include "util/atomic_write_pieces.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>
#include <utility>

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

std::atomic<AtomicWriteFault> write_fault{nullptr};

void at_stage(const std::filesystem::path& target, WriteStage stage) {
  if (const AtomicWriteFault fault = write_fault.load()) fault(target, stage);
}

constexpr std::string_view kTempSuffix = ".tmp";
constexpr std::size_t kTagChars = 8;

std::filesystem::path folder_of(const std::filesystem::path& target) {
  std::filesystem::path folder = target.parent_path();
  return folder.empty() ? std::filesystem::path(".") : folder;
}

// What every temporary of `target` begins with; the random tag and ".tmp" follow.
std::string temp_prefix(const std::filesystem::path& target) {
  const std::string name = target.filename().empty() ? "document" : path_display(target.filename());
  return ".~" + name + ".qm-";
}

bool is_hex_tag(std::string_view s) {
  if (s.size() != kTagChars) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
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
  return atomic_write_pieces(path, [bytes](const PieceWriter& write) { return write(bytes); });
}

Result<PreparedWrite> prepare_write(const std::filesystem::path& path,
                                    const std::function<Status(const PieceWriter&)>& produce) {
  const std::filesystem::path& target = path;
  struct stat old {};
  const bool exists = ::lstat(target.c_str(), &old) == 0;
  // A link may lead anywhere (another program's file, a file the user never meant us to touch);
  // refuse it as open(O_NOFOLLOW) would. A hard link is safe: the rename replaces this name only.
  if (exists && S_ISLNK(old.st_mode)) return os_error(ELOOP);
  if (exists) {
    // rename() would replace a file the user may not write, so check first. A file without any
    // write permission bit is read-only even for a user whom access() lets through.
    if (::access(target.c_str(), W_OK) != 0) return os_error(errno);
    if ((old.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return os_error(EACCES);
  }

  const std::filesystem::path folder = folder_of(target);
  auto tag = random_tag();
  if (!tag) return fail(tag.error());
  const auto temp_path = folder / (temp_prefix(target) + *tag + std::string(kTempSuffix));

  const mode_t mode = exists ? (old.st_mode & 07777) : 0666;
  const int fd = ::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return os_error(errno);
  TempFile temp(temp_path, fd);

  off_t written = 0;
  auto to_temp = [fd, &written](std::span<const std::uint8_t> piece) {
    auto w = write_all(fd, piece);
    // The device starts on each piece at once, so that the flush at the end of a large file
    // has little left to wait for.
    if (w)
      (void)::sync_file_range(fd, written, static_cast<off_t>(piece.size()), SYNC_FILE_RANGE_WRITE);
    written += static_cast<off_t>(piece.size());
    return w;
  };
  if (auto w = produce(to_temp); !w) return fail(w.error());
  if (::fsync(temp.fd()) != 0) return os_error(errno);
  // The create mode went through the umask; give the new file the old file's exact bits.
  if (exists) (void)::fchmod(temp.fd(), old.st_mode & 07777);
  if (temp.close() != 0) return os_error(errno);
  temp.keep();  // the prepared write owns it now
  return PreparedWrite(target, temp_path);
}

PreparedWrite::PreparedWrite(PreparedWrite&& other) noexcept
    : target_(std::move(other.target_)), temp_(std::exchange(other.temp_, {})) {}

PreparedWrite::~PreparedWrite() {
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

Status PreparedWrite::commit() {
  if (temp_.empty()) return os_error(EINVAL);
  at_stage(target_, WriteStage::before_rename);
  if (::rename(temp_.c_str(), target_.c_str()) != 0) return os_error(errno);
  temp_.clear();
  at_stage(target_, WriteStage::after_rename);

  // Make the rename itself durable. The new content is already in place, so a folder that
  // cannot be synced does not make the write fail.
  const int dir = ::open(folder_of(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
  return {};
}

Status atomic_write_pieces(const std::filesystem::path& path,
                           const std::function<Status(const PieceWriter&)>& produce) {
  auto prepared = prepare_write(path, produce);
  if (!prepared) return fail(prepared.error());
  return prepared->commit();
}

void remove_stale_temporaries(const std::filesystem::path& path) {
  const std::string prefix = temp_prefix(path);
  std::error_code ec;
  std::filesystem::directory_iterator it(folder_of(path), ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(prefix) || !name.ends_with(kTempSuffix)) continue;
    const std::string_view tag = std::string_view(name).substr(
        prefix.size(), name.size() - prefix.size() - kTempSuffix.size());
    if (!is_hex_tag(tag)) continue;
    // Never a folder: a temporary is always a plain file.
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) ::unlink(it->path().c_str());
  }
}

void set_atomic_write_fault(AtomicWriteFault fault) {
  write_fault.store(fault);
}

bool is_atomic_write_temporary(const std::filesystem::path& file) {
  const std::string name = file.filename().string();
  if (!name.starts_with(".~") || !name.ends_with(kTempSuffix)) return false;
  const std::size_t marker = name.rfind(".qm-");
  if (marker == std::string::npos || marker <= 2) return false;  // a target name first
  const std::size_t tag_at = marker + 4;
  if (tag_at + kTempSuffix.size() > name.size()) return false;
  return is_hex_tag(
      std::string_view(name).substr(tag_at, name.size() - tag_at - kTempSuffix.size()));
}

Status atomic_write(const std::filesystem::path& path, std::string_view bytes) {
  return atomic_write(path,
                      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace qm::util
