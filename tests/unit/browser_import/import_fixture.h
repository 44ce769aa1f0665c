#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "browser/import/import_roots.h"
#include "browser/import/import_tools.h"
#include "support/test_files.h"

namespace qm::browser::testing {

// A home folder, its configuration folder and a temporary folder of their own.
class ImportFixture {
 public:
  ImportFixture() {
    std::filesystem::create_directories(home());
    std::filesystem::create_directories(temp());
  }
  std::filesystem::path home() const { return dir.path() / "home"; }
  std::filesystem::path temp() const { return dir.path() / "tmp"; }
  ImportRoots roots() const { return {home(), home() / ".config", temp()}; }

  // The copy folders left in the temporary folder.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(temp()))
      if (entry.path().filename().string().starts_with("qm-import-"))
        out.push_back(entry.path().filename().string());
    return out;
  }

  qm::testing::TempDir dir;
};

// A bookmark with its folder written out as a path, as the cases state them.
struct PathBookmark {
  std::string folder;
  std::string title;
  std::string url;
  friend bool operator==(const PathBookmark&, const PathBookmark&) = default;
  friend std::ostream& operator<<(std::ostream& out, const PathBookmark& b) {
    return out << "{" << b.folder << " | " << b.title << " | " << b.url << "}";
  }
};

inline std::vector<PathBookmark> with_paths(const ImportResult& result) {
  std::vector<PathBookmark> out;
  for (const ImportedBookmark& b : result.bookmarks)
    out.push_back({import_folder_path(result.folders, b.folder), b.title, b.url});
  return out;
}

inline void put_file(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), bytes.size());
}

// Runs the statements against a database made (or opened) at `path`.
inline void sqlite_script(const std::filesystem::path& path, const std::string& sql) {
  std::filesystem::create_directories(path.parent_path());
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) throw std::runtime_error("sqlite open");
  char* error = nullptr;
  int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  std::string message = error ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  if (rc != SQLITE_OK) throw std::runtime_error("sqlite: " + message);
}

// An LZ4 block (no frame, no stored size) made by python3-lz4.
inline std::string lz4_compress(const qm::testing::TempDir& scratch, std::string_view data) {
  const auto in = scratch.path() / "lz4-in";
  const auto out = scratch.path() / "lz4-out";
  put_file(in, data);
  const std::string command =
      std::string(QM_SYSTEM_PYTHON3) +
      " -c \"import sys, lz4.block; d = open(sys.argv[1], 'rb').read(); "
      "open(sys.argv[2], 'wb').write(lz4.block.compress(d, store_size=False))\" '" +
      in.string() + "' '" + out.string() + "'";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("python3-lz4 failed");
  return qm::testing::read_file(out);
}

// A session backup: the signature, the declared size and the block.
inline std::string jsonlz4(std::uint32_t declared, std::string_view block) {
  std::string out("mozLz40\0", 8);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((declared >> (8 * i)) & 0xff));
  out.append(block);
  return out;
}

}  // namespace qm::browser::testing
