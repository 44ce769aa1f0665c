#pragma once

#include <filesystem>

#include "util/result.h"

namespace qm::browser {

// A folder "qm-import-" + 12 random lower-case hexadecimal characters in the temporary folder,
// holding the copy of one database. Removed with everything in it when the owner drops it (a
// failure to remove is not reported).
class ImportTempDir {
 public:
  ImportTempDir() = default;
  explicit ImportTempDir(std::filesystem::path path) : path_(std::move(path)) {}
  ImportTempDir(ImportTempDir&& other) noexcept;
  ImportTempDir& operator=(ImportTempDir&& other) noexcept;
  ImportTempDir(const ImportTempDir&) = delete;
  ImportTempDir& operator=(const ImportTempDir&) = delete;
  ~ImportTempDir();

  const std::filesystem::path& path() const { return path_; }

 private:
  void remove();
  std::filesystem::path path_;
};

// Makes a new, empty copy folder in `temp`, readable by the user alone (0700). Like mkdtemp it
// never takes a folder that exists already: in a shared temporary folder another user could
// have made it to read the copies. Fails with the system's error text, or when the random
// source fails.
util::Result<ImportTempDir> make_import_temp_dir(const std::filesystem::path& temp);

struct DbCopy {
  ImportTempDir dir;
  std::filesystem::path db;  // dir / "db.sqlite"
};

// Copies a database that another program may hold open: the file to "db.sqlite" in a new copy
// folder, then its "-wal" and "-shm" side files, when they exist, beside it with the same
// suffixes (a side file that cannot be copied is left out). Every copy is 0600. A main file
// that cannot be copied fails with its path, ": " and the system's error text, and leaves no
// folder behind.
util::Result<DbCopy> copy_locked_db(const std::filesystem::path& source,
                                    const std::filesystem::path& temp);

}  // namespace qm::browser
