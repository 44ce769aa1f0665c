#pragma once

#include <chrono>
#include <filesystem>

#include "platform/linux/fd.h"
#include "util/result.h"

namespace qm::browser {

// A folder "qm-import-" + 12 random lower-case hexadecimal characters in the temporary folder,
// holding the copy of one database. Removed with everything in it when the owner drops it (a
// failure to remove is not reported). While it lives it holds a shared lock on the folder, which
// tells a later start that the copy is in use.
class ImportTempDir {
 public:
  ImportTempDir() = default;
  ImportTempDir(std::filesystem::path path, platform::native::Fd lock)
      : path_(std::move(path)), lock_(std::move(lock)) {}
  ImportTempDir(ImportTempDir&& other) noexcept;
  ImportTempDir& operator=(ImportTempDir&& other) noexcept;
  ImportTempDir(const ImportTempDir&) = delete;
  ImportTempDir& operator=(const ImportTempDir&) = delete;
  ~ImportTempDir();

  const std::filesystem::path& path() const { return path_; }

 private:
  void remove();
  std::filesystem::path path_;
  platform::native::Fd lock_;
};

// Makes a new, empty copy folder in `temp`, readable by the user alone (0700). Like mkdtemp it
// never takes a folder that exists already: in a shared temporary folder another user could
// have made it to read the copies. Fails with the system's error text, or when the random
// source fails.
util::Result<ImportTempDir> make_import_temp_dir(const std::filesystem::path& temp);

// Removes every copy folder this process still holds, and from then on makes no new one (an
// import still running fails instead): a program asked to end leaves no copy of another
// browser's databases behind. Answers how many went. Any thread.
int remove_live_import_copies();

// Removes the copy folders in `temp` that a run killed during an import left behind: this
// user's, locked by no one, and untouched for `grace` (a copy being made is not locked yet).
// Links and other names are left alone. Answers how many went.
int remove_stale_import_copies(const std::filesystem::path& temp,
                               std::chrono::seconds grace = std::chrono::seconds(60));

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
