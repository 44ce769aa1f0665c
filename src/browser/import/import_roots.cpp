/*
 * Finds the home, configuration and temporary folders from the environment, settling home first
 * because the configuration folder may be built from it.
 */
#include "browser/import/import_roots.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

namespace qm::browser {

namespace {

std::optional<std::filesystem::path> home_folder() {
  if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home);
  // sysconf answers -1 when it has no figure, hence the fallback size.
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // A user without an entry gives 0 with a null result, so both are tested. The strings live in
  // the buffer; the returned path holds its own copy.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir && *found->pw_dir)
    return std::filesystem::path(found->pw_dir);
  return std::nullopt;
}

}  // namespace

ImportRoots import_roots_from_environment() {
  ImportRoots roots;
  roots.home = home_folder();
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME");
      xdg && std::filesystem::path(xdg).is_absolute())
    roots.config = std::filesystem::path(xdg);
  else if (roots.home)
    roots.config = *roots.home / ".config";
  std::error_code ec;
  roots.temp = std::filesystem::temp_directory_path(ec);
  if (ec) roots.temp = "/tmp";
  return roots;
}

}  // namespace qm::browser
