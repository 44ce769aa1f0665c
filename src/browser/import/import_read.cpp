/*
 * Opens import sources and reads them whole under a byte cap. The type and size are checked on the
 * open descriptor, not on the path, so they describe the very file that is read afterwards. The
 * whole read takes the size at opening only as a first buffer size and holds the bytes it really
 * gets to the cap again.
 */
#include "browser/import/import_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "util/text.h"

namespace qm::browser {

namespace {

util::Failure<std::string> refused(const std::filesystem::path& path, const std::string& why) {
  return util::fail(util::path_display(path) + ": " + why);
}

std::string too_large(std::uint64_t max_bytes) {
  return "the file is larger than " + std::to_string(max_bytes / (1024 * 1024)) + " MiB";
}

}  // namespace

util::Result<ImportFile> open_import_file(const std::filesystem::path& path,
                                          std::uint64_t max_bytes) {
  ImportFile file;
  file.fd =
      platform::native::Fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!file.fd.valid()) return refused(path, std::generic_category().message(errno));
  struct stat st {};
  if (::fstat(file.fd.get(), &st) != 0)
    return refused(path, std::generic_category().message(errno));
  if (S_ISDIR(st.st_mode)) return refused(path, std::generic_category().message(EISDIR));
  if (!S_ISREG(st.st_mode)) return refused(path, "not a regular file");
  file.size = static_cast<std::uint64_t>(st.st_size);
  if (file.size > max_bytes) return refused(path, too_large(max_bytes));
  return file;
}

util::Result<std::string> read_import_file(const std::filesystem::path& path,
                                           std::uint64_t max_bytes) {
  auto file = open_import_file(path, max_bytes);
  if (!file) return util::fail(file.error());
  std::string out;
  // The spare byte lets an unchanged file reach its end without growing the buffer: 10 bytes get
  // room for 11, and the next read answers 0.
  out.resize(static_cast<std::size_t>(file->size) + 1);
  std::size_t got = 0;
  for (;;) {
    if (got == out.size()) {
      // The buffer never passes the cap by more than one byte. With a cap of 100 and 60 bytes at
      // opening it grows from 61 to 101; filling that proves the file too large.
      if (out.size() > max_bytes) return refused(path, too_large(max_bytes));
      out.resize(std::min<std::uint64_t>(out.size() * 2, max_bytes + 1));
    }
    const ssize_t n = ::read(file->fd.get(), out.data() + got, out.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return refused(path, std::generic_category().message(errno));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > max_bytes) return refused(path, too_large(max_bytes));
  out.resize(got);
  return out;
}

}  // namespace qm::browser
