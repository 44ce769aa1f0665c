#include "browser/import/import_copy.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "browser/import/import_common.h"
#include "browser/import/import_read.h"
#include "build_settings.h"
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

// Copies the contents of `from` to a new file `to` (0600, never an existing one), at most
// kMaxImportDbBytes of it; the source's path and the reason on failure.
util::Status copy_file_private(const std::filesystem::path& from, const std::filesystem::path& to) {
  auto in = open_import_file(from, kMaxImportDbBytes);
  if (!in) return util::fail(in.error());
  native::Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!out.valid()) return util::fail(util::path_display(from) + ": " + errno_text(errno));
  std::array<char, 64 * 1024> buffer{};
  std::uint64_t copied = 0;
  for (;;) {
    ssize_t n = ::read(in->fd.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return util::fail(util::path_display(from) + ": " + errno_text(errno));
    if (n == 0) break;
    // A file that grows while it is copied is held to the same cap.
    copied += static_cast<std::uint64_t>(n);
    if (copied > kMaxImportDbBytes)
      return util::fail(util::path_display(from) + ": the file grew too large while copied");
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out.get(), buffer.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return util::fail(util::path_display(from) + ": " + errno_text(errno));
      done += w;
    }
  }
  // A write error of a local file shows in write(); the copy is read, never kept.
  return {};
}

// The folder itself (never a link in its place) opened and locked; invalid when either fails.
native::Fd lock_folder(const std::filesystem::path& dir, int how) {
  native::Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
  if (fd.valid() && ::flock(fd.get(), how | LOCK_NB) != 0) return native::Fd();
  return fd;
}

bool is_copy_folder_name(const std::string& name) {
  constexpr std::string_view kPrefix = "qm-import-";
  if (name.size() != kPrefix.size() + 12 || !name.starts_with(kPrefix)) return false;
  return std::all_of(name.begin() + kPrefix.size(), name.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The copy folders this process holds, so that an ending program can remove them while an
// import still reads them. One lock, held to add, drop or take the names.
struct LiveCopies {
  std::mutex mutex;
  std::set<std::filesystem::path> paths;
  bool closed = false;
};

LiveCopies& live_copies() {
  static LiveCopies copies;
  return copies;
}

// Test builds only: while the file QM_TEST_IMPORT_HOLD names exists, an import waits with its
// copy made, so that a test can end the program in the middle of one.
void hold_for_tests() {
  if (build::kRelease) return;
  const char* hold = std::getenv("QM_TEST_IMPORT_HOLD");
  if (!hold || !*hold) return;
  std::error_code ec;
  while (std::filesystem::exists(hold, ec))
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

}  // namespace

int remove_live_import_copies() {
  std::set<std::filesystem::path> paths;
  {
    LiveCopies& live = live_copies();
    std::lock_guard lock(live.mutex);
    live.closed = true;
    paths.swap(live.paths);
  }
  int removed = 0;
  for (const auto& dir : paths) {
    std::error_code ec;
    if (std::filesystem::remove_all(dir, ec) > 0 && !ec) ++removed;
  }
  return removed;
}

int remove_stale_import_copies(const std::filesystem::path& temp, std::chrono::seconds grace) {
  int removed = 0;
  std::error_code ec;
  std::filesystem::directory_iterator it(temp, ec), end;
  const auto now = std::chrono::system_clock::now();
  for (; !ec && it != end; it.increment(ec)) {
    const std::filesystem::path dir = it->path();
    if (!is_copy_folder_name(dir.filename().string())) continue;
    native::Fd fd = lock_folder(dir, LOCK_EX);
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || st.st_uid != ::geteuid()) continue;
    const auto touched = std::chrono::system_clock::from_time_t(st.st_mtim.tv_sec);
    if (now - touched < grace) continue;
    std::error_code rec;
    if (std::filesystem::remove_all(dir, rec) > 0 && !rec) ++removed;
  }
  return removed;
}

ImportTempDir::ImportTempDir(ImportTempDir&& other) noexcept
    : path_(std::exchange(other.path_, {})), lock_(std::move(other.lock_)) {}

ImportTempDir& ImportTempDir::operator=(ImportTempDir&& other) noexcept {
  if (this != &other) {
    remove();
    path_ = std::exchange(other.path_, {});
    lock_ = std::move(other.lock_);
  }
  return *this;
}

ImportTempDir::~ImportTempDir() {
  remove();
}

void ImportTempDir::remove() {
  if (path_.empty()) return;
  {
    LiveCopies& live = live_copies();
    std::lock_guard lock(live.mutex);
    live.paths.erase(path_);
  }
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
  path_.clear();
  lock_ = native::Fd();
}

util::Result<ImportTempDir> make_import_temp_dir(const std::filesystem::path& temp) {
  std::error_code ec;
  std::filesystem::create_directories(temp, ec);
  if (ec) return util::fail(ec.message());
  for (int draw = 0; draw < kNameDraws; ++draw) {
    std::array<std::uint8_t, 6> random{};
    if (!util::fill_random(random)) return util::fail("no secure random bytes for the copy folder");
    std::filesystem::path dir = temp / ("qm-import-" + util::hex_lower(random));
    // Made under the lock: a removal of the live copies sees this one or refuses it.
    LiveCopies& live = live_copies();
    std::lock_guard lock(live.mutex);
    if (live.closed) return util::fail("the program is ending");
    if (::mkdir(dir.c_str(), 0700) == 0) {
      // The umask may have taken bits away, never added any; state the mode plainly.
      ::chmod(dir.c_str(), 0700);
      native::Fd held = lock_folder(dir, LOCK_SH);
      live.paths.insert(dir);
      return ImportTempDir(std::move(dir), std::move(held));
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
  if (auto copied = copy_file_private(source, copy.db); !copied) return util::fail(copied.error());
  for (const char* suffix : {"-wal", "-shm"}) {
    std::filesystem::path side = source.string() + suffix;
    std::error_code ec;
    if (!std::filesystem::exists(side, ec)) continue;
    (void)copy_file_private(side, copy.db.string() + suffix);
  }
  hold_for_tests();
  return copy;
}

}  // namespace qm::browser
