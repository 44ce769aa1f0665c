/*
 * Runs queries on a database file through SQLite and hands out their rows under limits of time,
 * count and size. Opening sets up the connection and ties its progress handler to a deadline held
 * on the heap. Each query renews that deadline first, so the table checks and the query itself
 * share one time budget. A row is only a view of the statement's current position, and its readers
 * test the stored type before they fetch a value.
 */
#include "browser/import/readonly_db.h"
#include "browser/import/import_common.h"

#include <sqlite3.h>

#include "util/text.h"

namespace qm::browser {

namespace {

struct Finalize {
  void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};

}  // namespace

// The type is tested before any value is fetched, because SQLite's column functions convert: the
// text '12' would otherwise be read as the integer 12.
bool DbRow::is(int column, int type) const {
  return column >= 0 && column < sqlite3_column_count(stmt_) &&
         sqlite3_column_type(stmt_, column) == type;
}

std::optional<std::string> DbRow::text(int column) const {
  if (!is(column, SQLITE_TEXT)) return std::nullopt;
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  // The byte count is asked for after the text, so it is the length of the UTF-8 form just
  // fetched; zero bytes inside the value are kept.
  std::string value(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
  if (!is_utf8(value)) return std::nullopt;
  return value;
}

// NULL gives a present outer value with nothing inside, text gives both, and an integer or broken
// UTF-8 gives no outer value.
std::optional<std::optional<std::string>> DbRow::nullable_text(int column) const {
  if (is(column, SQLITE_NULL)) return std::optional<std::string>();
  auto value = text(column);
  if (!value) return std::nullopt;
  return std::optional<std::string>(std::move(*value));
}

std::optional<std::int64_t> DbRow::int64(int column) const {
  if (!is(column, SQLITE_INTEGER)) return std::nullopt;
  return sqlite3_column_int64(stmt_, column);
}

// A number stored as an integer gives none here, even though it would convert without loss.
std::optional<double> DbRow::real(int column) const {
  if (!is(column, SQLITE_FLOAT)) return std::nullopt;
  return sqlite3_column_double(stmt_, column);
}

void ReadOnlyDb::Close::operator()(sqlite3* db) const {
  sqlite3_close(db);
}

// The deadline has its own allocation because the progress handler keeps its address, which must
// stay the same when the ReadOnlyDb is moved.
ReadOnlyDb::ReadOnlyDb(sqlite3* db, DbLimits limits)
    : db_(db),
      limits_(limits),
      deadline_(std::make_unique<std::chrono::steady_clock::time_point>()) {}

util::Result<ReadOnlyDb> ReadOnlyDb::open(const std::filesystem::path& path, DbLimits limits) {
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
  ReadOnlyDb db(raw, limits);  // owns the handle even when the open failed
  if (rc != SQLITE_OK)
    return util::fail(std::string(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)));
  for (const int option : {SQLITE_DBCONFIG_TRUSTED_SCHEMA, SQLITE_DBCONFIG_ENABLE_VIEW,
                           SQLITE_DBCONFIG_ENABLE_TRIGGER, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION})
    sqlite3_db_config(raw, option, 0, nullptr);
  sqlite3_db_config(raw, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  // A longer value makes the step fail, which each_row() takes as the end of the rows.
  sqlite3_limit(raw, SQLITE_LIMIT_LENGTH, limits.max_value_bytes);
  // Every thousand steps of a statement: past the deadline, the statement is interrupted.
  sqlite3_progress_handler(
      raw, 1000,
      [](void* deadline) -> int {
        return std::chrono::steady_clock::now() >
               *static_cast<std::chrono::steady_clock::time_point*>(deadline);
      },
      db.deadline_.get());
  return db;
}

util::Status ReadOnlyDb::require_table(std::string_view name) {
  // NOCASE matches the way SQLite itself compares table names; an exact match would let a view
  // through under another spelling.
  static constexpr char kSql[] =
      "SELECT type, IFNULL(sql,'') FROM sqlite_schema WHERE name = ?1 COLLATE NOCASE";
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db_.get(), kSql, -1, &raw, nullptr) != SQLITE_OK)
    return util::fail(std::string(sqlite3_errmsg(db_.get())));
  std::unique_ptr<sqlite3_stmt, Finalize> stmt(raw);
  sqlite3_bind_text(raw, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
  // A missing name passes: the query's preparation then names it in SQLite's own words.
  bool table = true;
  int rc = SQLITE_OK;
  while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
    const auto* type = reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
    const auto* sql = reinterpret_cast<const char*>(sqlite3_column_text(raw, 1));
    const std::string_view create = sql ? sql : "";
    // SQLite lists virtual tables with the type "table" as well, so only the start of their CREATE
    // text tells them apart.
    table = type && std::string_view(type) == "table" &&
            !util::ascii_lower(create.substr(0, 32)).starts_with("create virtual");
    if (!table) break;
  }
  // SQLITE_ROW here means the loop stopped at something that is no plain table; any code other
  // than that and SQLITE_DONE is an error, the deadline's interrupt included.
  if (rc != SQLITE_ROW && rc != SQLITE_DONE)
    return util::fail(std::string(sqlite3_errmsg(db_.get())));
  if (!table) return util::fail(std::string(name) + " is no table");
  return {};
}

util::Status ReadOnlyDb::each_row(const std::string& sql,
                                  std::initializer_list<std::string_view> tables,
                                  const std::function<void(const DbRow&)>& row) {
  *deadline_ = std::chrono::steady_clock::now() + limits_.deadline;
  for (std::string_view table : tables)
    if (auto checked = require_table(table); !checked) return checked;
  sqlite3_stmt* raw = nullptr;
  // The length counts the terminating zero, which spares SQLite a copy of the text.
  if (sqlite3_prepare_v2(db_.get(), sql.c_str(), static_cast<int>(sql.size()) + 1, &raw, nullptr) !=
      SQLITE_OK)
    return util::fail(std::string(sqlite3_errmsg(db_.get())));
  std::unique_ptr<sqlite3_stmt, Finalize> stmt(raw);
  std::size_t rows = 0, bytes = 0;
  // The row cap is tested before the step, so no row beyond it is computed.
  while (rows < limits_.max_rows && sqlite3_step(raw) == SQLITE_ROW) {
    for (int i = 0; i < sqlite3_column_count(raw); ++i) {
      const int type = sqlite3_column_type(raw, i);
      if (type == SQLITE_TEXT || type == SQLITE_BLOB)
        bytes += static_cast<std::size_t>(sqlite3_column_bytes(raw, i));
    }
    // The row that crosses the cap is not handed out. With a cap of 100 bytes and rows of 60, the
    // first is delivered and the second, at 120, ends the query.
    if (bytes > limits_.max_bytes) break;
    // The DbRow is valid only during this call, since the next step replaces the columns it reads.
    row(DbRow(raw));
    ++rows;
  }
  return {};
}

}  // namespace qm::browser
