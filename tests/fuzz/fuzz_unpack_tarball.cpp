// Unpacking an update package must never put anything outside the folder it unpacks into,
// whatever the archive holds.
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>

#include "platform/linux/unpack_tarball.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Made once; removed with the last input's files when the run ends.
  static const fs::path root = [] {
    std::string pattern = (fs::temp_directory_path() / "qm-fuzz-unpack-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return fs::path(pattern);
  }();
  static const struct Cleanup {
    ~Cleanup() {
      std::error_code ignored;
      fs::remove_all(root, ignored);
    }
  } cleanup;
  const fs::path into = root / "into";
  fs::create_directory(into);
  (void)qm::platform::native::unpack_tarball(std::span(data, size), into);
  for (const auto& entry : fs::directory_iterator(root)) {
    if (entry.path() != into) std::abort();
  }
  fs::remove_all(into);
  return 0;
}
