#include "util/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qm::util {
namespace {

Failure<std::string> os_failure(const std::filesystem::path& path, int error) {
  return fail(path.string() + ": " + std::strerror(error));
}

}  // namespace

Result<std::string> read_file(const std::filesystem::path& path) {
  // Opened without waiting, so that a pipe or device at that name cannot hold the caller up;
  // only a regular file is read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return os_failure(path, errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return os_failure(path, errno);
  if (S_ISDIR(st.st_mode)) return fail(path.string() + ": is a folder");
  if (!S_ISREG(st.st_mode)) return fail(path.string() + ": is not a regular file");
  std::string out;
  out.reserve(static_cast<std::size_t>(st.st_size));
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(path.string() + ": read failed");
    }
    if (n == 0) break;
    out.append(chunk, static_cast<std::size_t>(n));
  }
  return out;
}

}  // namespace qm::util
