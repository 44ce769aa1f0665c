#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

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

// What one query of another browser's file may cost. The file is outside input: its schema
// could make a query run forever or build huge values.
struct DbLimits {
  std::chrono::milliseconds deadline{20'000};  // per query, from its preparation
  std::size_t max_rows = 20'000;               // per query
  std::size_t max_bytes = 64u * 1024 * 1024;   // text and blob bytes of one query's rows
  int max_value_bytes = 1024 * 1024;           // one text or blob value
};

// A copied database opened with SQLite's read-only flag alone: nothing is created or written
// beside what SQLite itself needs to read a WAL database. The file's schema is not trusted
// (trusted_schema off, views and triggers off): only its plain tables are read.
class ReadOnlyDb {
 public:
  // SQLite's error text when the file cannot be opened.
  static util::Result<ReadOnlyDb> open(const std::filesystem::path& path, DbLimits limits = {});

  // Checks that none of `tables` names anything but a plain table (no view, no virtual table),
  // then prepares `sql` as given (no parameters) and hands each row to `row`, within the limits.
  // Fails with "<name> is no table" or SQLite's error text when it cannot be prepared. An error
  // while stepping, the deadline and the row and byte caps end the rows as if they were all.
  util::Status each_row(const std::string& sql, std::initializer_list<std::string_view> tables,
                        const std::function<void(const DbRow&)>& row);

 private:
  struct Close {
    void operator()(sqlite3* db) const;
  };
  ReadOnlyDb(sqlite3* db, DbLimits limits);
  util::Status require_table(std::string_view name);

  std::unique_ptr<sqlite3, Close> db_;
  DbLimits limits_;
  // When the running query must stop; read by SQLite's progress handler, so kept in one place.
  std::unique_ptr<std::chrono::steady_clock::time_point> deadline_;
};

}  // namespace qm::browser
