#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/linux/fd.h"
#include "util/result.h"

namespace qm::browser {

// An import source opened for reading: without blocking (a FIFO in a file's place must not
// hold the import), and only when it is a regular file of at most `max_bytes` (a link to
// /dev/zero or a huge file must not flood it). `size` is the size the file had when opened.
struct ImportFile {
  platform::native::Fd fd;
  std::uint64_t size = 0;
};
// Fails with the path, ": " and the system's text, or the reason the file is refused.
util::Result<ImportFile> open_import_file(const std::filesystem::path& path,
                                          std::uint64_t max_bytes);

// The whole file through open_import_file; a file that grows past `max_bytes` while it is read
// is refused too.
util::Result<std::string> read_import_file(const std::filesystem::path& path,
                                           std::uint64_t max_bytes);

}  // namespace qm::browser
