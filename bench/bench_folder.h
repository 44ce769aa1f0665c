#pragma once

// A folder of its own for a benchmark run, removed afterwards.

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace qm::bench {

struct Folder {
  Folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qm-bench-XXXXXX").string();
    if (mkdtemp(pattern.data())) path = pattern;
  }
  ~Folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  std::filesystem::path path;
};

}  // namespace qm::bench
