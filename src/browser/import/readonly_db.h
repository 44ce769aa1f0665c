#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "util/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace qm::browser {

// One row of a query. Each read answers none when the column is missing or holds another type:
// nothing is converted, so a row of unexpected types is skipped, never misread.
class DbRow {
 public:
  explicit DbRow(sqlite3_stmt* stmt) : stmt_(stmt) {}
  // A text column of valid UTF-8.
  std::optional<std::string> text(int column) const;
  // A text column or NULL (the inner none).
  std::optional<std::optional<std::string>> nullable_text(int column) const;
  std::optional<std::int64_t> int64(int column) const;
  std::optional<double> real(int column) const;

 private:
  bool is(int column, int type) const;
  sqlite3_stmt* stmt_;
};

// A copied database opened with SQLite's read-only flag alone: nothing is created or written
// beside what SQLite itself needs to read a WAL database.
class ReadOnlyDb {
 public:
  // SQLite's error text when the file cannot be opened.
  static util::Result<ReadOnlyDb> open(const std::filesystem::path& path);

  // Prepares `sql` as given (no parameters) and hands each row to `row`; SQLite's error text
  // when it cannot be prepared. An error while stepping ends the rows as if they were all.
  util::Status each_row(const std::string& sql, const std::function<void(const DbRow&)>& row);

 private:
  struct Close {
    void operator()(sqlite3* db) const;
  };
  explicit ReadOnlyDb(sqlite3* db) : db_(db) {}
  std::unique_ptr<sqlite3, Close> db_;
};

}  // namespace qm::browser
