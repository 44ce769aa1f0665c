#include "util/read_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace qm::util {

Result<std::string> read_file(const std::filesystem::path& path) {
  std::error_code ec;
  // A folder opens as a stream that reads nothing; it is no file.
  if (std::filesystem::is_directory(path, ec)) return fail(path.string() + ": is a folder");
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(path.string() + ": " + std::strerror(errno));
  std::ostringstream out;
  out << in.rdbuf();
  if (in.bad()) return fail(path.string() + ": read failed");
  return out.str();
}

}  // namespace qm::util
