#include "browser/import/readonly_db.h"
#include "browser/import/import_common.h"

#include <sqlite3.h>

namespace qm::browser {

namespace {

struct Finalize {
  void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};

}  // namespace

bool DbRow::is(int column, int type) const {
  return column >= 0 && column < sqlite3_column_count(stmt_) &&
         sqlite3_column_type(stmt_, column) == type;
}

std::optional<std::string> DbRow::text(int column) const {
  if (!is(column, SQLITE_TEXT)) return std::nullopt;
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  std::string value(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
  if (!is_utf8(value)) return std::nullopt;
  return value;
}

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

std::optional<double> DbRow::real(int column) const {
  if (!is(column, SQLITE_FLOAT)) return std::nullopt;
  return sqlite3_column_double(stmt_, column);
}

void ReadOnlyDb::Close::operator()(sqlite3* db) const {
  sqlite3_close(db);
}

util::Result<ReadOnlyDb> ReadOnlyDb::open(const std::filesystem::path& path) {
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
  ReadOnlyDb db(raw);  // owns the handle even when the open failed
  if (rc != SQLITE_OK)
    return util::fail(std::string(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)));
  return db;
}

util::Status ReadOnlyDb::each_row(const std::string& sql,
                                  const std::function<void(const DbRow&)>& row) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db_.get(), sql.c_str(), static_cast<int>(sql.size()) + 1, &raw, nullptr) !=
      SQLITE_OK)
    return util::fail(std::string(sqlite3_errmsg(db_.get())));
  std::unique_ptr<sqlite3_stmt, Finalize> stmt(raw);
  while (sqlite3_step(stmt.get()) == SQLITE_ROW) row(DbRow(stmt.get()));
  return {};
}

}  // namespace qm::browser
