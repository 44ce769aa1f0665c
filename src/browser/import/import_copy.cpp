#include "browser/import/import_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>

#include "platform/linux/fd.h"
#include "util/crypto.h"
#include "util/encoding.h"
#include "util/text.h"

namespace qm::browser {

namespace {

namespace native = platform::native;

// A name that exists already is drawn again; the odds of more than one draw are nil unless
// someone fills the folder on purpose.
constexpr int kNameDraws = 16;

std::string errno_text(int err) {
  return std::generic_category().message(err);
}

// Copies the contents of `from` to a new file `to` (0600, never an existing one); the errno
// of the first failure, 0 on success.
int copy_file_private(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Non-blocking, so that a pipe put in the database's place cannot hold the import forever;
  // only regular files are copied.
  native::Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!in.valid()) return errno;
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  native::Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!out.valid()) return errno;
  std::array<char, 64 * 1024> buffer{};
  for (;;) {
    ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out.get(), buffer.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return errno;
      done += w;
    }
  }
  // A write error of a local file shows in write(); the copy is read, never kept.
  return 0;
}

}  // namespace

ImportTempDir::ImportTempDir(ImportTempDir&& other) noexcept
    : path_(std::exchange(other.path_, {})) {}

ImportTempDir& ImportTempDir::operator=(ImportTempDir&& other) noexcept {
  if (this != &other) {
    remove();
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

ImportTempDir::~ImportTempDir() {
  remove();
}

void ImportTempDir::remove() {
  if (path_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
  path_.clear();
}

util::Result<ImportTempDir> make_import_temp_dir(const std::filesystem::path& temp) {
  std::error_code ec;
  std::filesystem::create_directories(temp, ec);
  if (ec) return util::fail(ec.message());
  for (int draw = 0; draw < kNameDraws; ++draw) {
    std::array<std::uint8_t, 6> random{};
    if (!util::fill_random(random)) return util::fail("no secure random bytes for the copy folder");
    std::filesystem::path dir = temp / ("qm-import-" + util::hex_lower(random));
    if (::mkdir(dir.c_str(), 0700) == 0) {
      // The umask may have taken bits away, never added any; state the mode plainly.
      ::chmod(dir.c_str(), 0700);
      return ImportTempDir(std::move(dir));
    }
    if (errno != EEXIST) return util::fail(errno_text(errno));
  }
  return util::fail(errno_text(EEXIST));
}

util::Result<DbCopy> copy_locked_db(const std::filesystem::path& source,
                                    const std::filesystem::path& temp) {
  auto dir = make_import_temp_dir(temp);
  if (!dir) return util::fail(dir.error());
  DbCopy copy{std::move(*dir), {}};
  copy.db = copy.dir.path() / "db.sqlite";
  if (int err = copy_file_private(source, copy.db))
    return util::fail(util::path_display(source) + ": " + errno_text(err));
  for (const char* suffix : {"-wal", "-shm"}) {
    std::filesystem::path side = source.string() + suffix;
    std::error_code ec;
    if (!std::filesystem::exists(side, ec)) continue;
    (void)copy_file_private(side, copy.db.string() + suffix);
  }
  return copy;
}

}  // namespace qm::browser
