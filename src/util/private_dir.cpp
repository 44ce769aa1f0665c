/*
 * Leaves the first decision to mkdir or mkdtemp, so no separate existence check can go stale
 * before the folder is made.
 */
#include "util/private_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace qm::util {

bool ensure_private_dir(const std::filesystem::path& dir) {
  if (::mkdir(dir.c_str(), 0700) == 0) return true;
  if (errno != EEXIST) return false;
  struct stat st {};
  // lstat does not follow links, so a link to a folder fails S_ISDIR below.
  if (::lstat(dir.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  // The mask takes in the setuid, setgid and sticky bits, so 01700 is reset too.
  return (st.st_mode & 07777) == 0700 || ::chmod(dir.c_str(), 0700) == 0;
}

std::optional<std::filesystem::path> make_private_temp_dir(const std::string& prefix) {
  std::string pattern = prefix + "XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return std::nullopt;
  return std::filesystem::path(pattern);
}

}  // namespace qm::util
