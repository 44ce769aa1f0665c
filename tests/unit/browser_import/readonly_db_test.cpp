/*
 * Checks the read-only SQLite wrapper: which stored types each typed read accepts, which error
 * texts come back, and that nothing is written. The databases are made with sqlite_script, opened
 * through ReadOnlyDb::open and read by each_row, which hands each row to a callback. Checks inside
 * a callback prove nothing if it is not called, so the tests also count or collect the rows. The
 * WAL test goes through copy_locked_db first, as a read of a live database would.
 */
#include "browser/import/readonly_db.h"

#include <gtest/gtest.h>

#include "browser/import/import_copy.h"
#include "import_fixture.h"

namespace qm::browser {
namespace {

using testing::ImportFixture;

// What each typed read makes of one stored value: nothing is converted.
TEST(ReadOnlyDb, EachReadTakesItsOwnTypeOnly) {
  struct Case {
    const char* value;  // an SQL expression
    std::optional<std::string> text;
    // Two levels keep two answers apart: an empty outer value means that the column is neither
    // text nor NULL, while a filled outer value with an empty inner one means SQL NULL. So 42
    // gives the first and NULL the second.
    std::optional<std::optional<std::string>> nullable;
    std::optional<std::int64_t> int64;
    std::optional<double> real;
  };
  // The text '12' is not read as a number, 42 is not read as text or as a real, and the blob
  // X'6869' is refused by all four reads although its bytes would be valid text. Text that is not
  // UTF-8 is refused in the same way as a wrong type.
  const Case cases[] = {
      {"'abc'", "abc", std::optional<std::string>("abc"), {}, {}},
      {"''", "", std::optional<std::string>(""), {}, {}},
      {"'12'", "12", std::optional<std::string>("12"), {}, {}},
      {"NULL", {}, std::optional<std::string>(), {}, {}},
      {"42", {}, {}, 42, {}},
      {"-9223372036854775808", {}, {}, INT64_MIN, {}},
      {"1.5", {}, {}, {}, 1.5},
      {"X'6869'", {}, {}, {}, {}},
      {"CAST(X'FF61' AS TEXT)", {}, {}, {}, {}},  // not UTF-8
      {"CAST(X'C3A9' AS TEXT)", "\xc3\xa9", std::optional<std::string>("\xc3\xa9"), {}, {}},
  };
  ImportFixture f;
  const auto path = f.dir / "types.db";
  // Column v has no declared type, so SQLite stores each value with the type it was written with.
  // A TEXT column would turn 42 into '42' and spoil the cases.
  std::string sql = "CREATE TABLE t(n INTEGER, v);";
  int n = 0;
  // Rows are numbered from 0 in table order, so that the callback can find its case through column
  // n.
  for (const Case& c : cases)
    sql += "INSERT INTO t VALUES (" + std::to_string(n++) + ", " + c.value + ");";
  testing::sqlite_script(path, sql);
  auto db = ReadOnlyDb::open(path);
  ASSERT_TRUE(db) << db.error();
  std::vector<int> seen;
  ASSERT_TRUE(db->each_row("SELECT n, v FROM t ORDER BY n", {"t"}, [&](const DbRow& row) {
    const int i = static_cast<int>(*row.int64(0));
    seen.push_back(i);
    const Case& c = cases[i];
    EXPECT_EQ(row.text(1), c.text) << c.value;
    EXPECT_EQ(row.nullable_text(1), c.nullable) << c.value;
    EXPECT_EQ(row.int64(1), c.int64) << c.value;
    EXPECT_EQ(row.real(1), c.real) << c.value;
    // The query yields columns 0 and 1; an index past the end or below zero must give an empty
    // value.
    EXPECT_FALSE(row.text(2)) << "no such column";
    EXPECT_FALSE(row.int64(-1)) << "no such column";
  }));
  // Shows that the callback ran once for each case.
  EXPECT_EQ(seen.size(), std::size(cases));
}

TEST(ReadOnlyDb, ReportsSqliteTextsAndWritesNothing) {
  ImportFixture f;
  // As large as a common database page, but without SQLite's header.
  testing::put_file(f.dir / "garbage.db", std::string(4096, 'x'));
  auto garbage = ReadOnlyDb::open(f.dir / "garbage.db");
  ASSERT_TRUE(garbage);  // SQLite reads the header only when the first query is prepared
  auto read = garbage->each_row("SELECT name FROM sqlite_master", {}, [](const DbRow&) {});
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "file is not a database");

  auto missing = ReadOnlyDb::open(f.dir / "missing.db");
  ASSERT_FALSE(missing);
  EXPECT_FALSE(std::filesystem::exists(f.dir / "missing.db")) << "a read-only open creates nothing";
  EXPECT_EQ(missing.error(), "unable to open database file");

  testing::sqlite_script(f.dir / "ok.db", "CREATE TABLE t(a);");
  auto ok = ReadOnlyDb::open(f.dir / "ok.db");
  ASSERT_TRUE(ok);
  // The unknown column is found when the statement is prepared, so the callback is not called and
  // SQLite's own message is passed on.
  auto bad = ok->each_row("SELECT nope FROM t", {"t"}, [](const DbRow&) {});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "no such column: nope");
  // Prepared, but the step is refused: the connection cannot write.
  (void)ok->each_row("INSERT INTO t VALUES (1)", {"t"}, [](const DbRow&) {});
  // The outcome of the INSERT is ignored on purpose; the row count read afterwards decides whether
  // anything was stored.
  int rows = 0;
  ASSERT_TRUE(ok->each_row("SELECT a FROM t", {"t"}, [&](const DbRow&) { ++rows; }));
  EXPECT_EQ(rows, 0);
}

// A database in WAL mode whose last changes are still in "-wal": the copy reads them, with or
// without the "-shm" beside it.
TEST(ReadOnlyDb, AWalDatabaseReadsItsWalWithOrWithoutShm) {
  for (bool keep_shm : {true, false}) {
    ImportFixture f;
    const auto source = f.dir / "profile" / "History";
    // WAL mode is recorded in the file, so the writer opened next uses it too. Closing this
    // connection, the last one, moves the table into the main file.
    testing::sqlite_script(source, "PRAGMA journal_mode=WAL; CREATE TABLE t(a TEXT);");
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(source.c_str(), &writer), SQLITE_OK);
    // With automatic checkpoints off, the new row exists in the "-wal" file alone. A read that
    // ignored that file would find the table but no rows.
    ASSERT_EQ(
        sqlite3_exec(writer, "PRAGMA wal_autocheckpoint=0; INSERT INTO t VALUES ('in the wal');",
                     nullptr, nullptr, nullptr),
        SQLITE_OK);
    // Confirms the setup: without a WAL file the rest would pass or fail for the wrong reason.
    ASSERT_TRUE(std::filesystem::exists(source.string() + "-wal"));
    // The writer stays open, as the other browser would be; its WAL is not checkpointed.
    auto copy = copy_locked_db(source, f.temp());
    ASSERT_TRUE(copy) << copy.error();
    // Removed from the copy, not from the source, so SQLite has to read the WAL without a
    // ready-made index.
    if (!keep_shm) std::filesystem::remove(copy->db.string() + "-shm");
    std::vector<std::string> rows;
    {
      auto db = ReadOnlyDb::open(copy->db);
      ASSERT_TRUE(db) << db.error();
      auto read = db->each_row("SELECT a FROM t", {"t"},
                               [&](const DbRow& r) { rows.push_back(r.text(0).value_or("?")); });
      EXPECT_TRUE(read) << (read ? "" : read.error());
    }
    EXPECT_EQ(rows, std::vector<std::string>{"in the wal"}) << "shm kept: " << keep_shm;
    // Closed only now, because the last connection to close checkpoints the WAL and removes it.
    sqlite3_close(writer);
  }
}

}  // namespace
}  // namespace qm::browser

namespace qm::browser {
namespace {

// SQLite hands text over as UTF-8 whatever the file's own encoding.
TEST(ReadOnlyDb, TextOfAUtf16DatabaseReadsAsUtf8) {
  for (const char* encoding : {"UTF-8", "UTF-16le", "UTF-16be"}) {
    ImportFixture f;
    const auto path = f.dir / "enc.db";
    testing::sqlite_script(path, std::string("PRAGMA encoding='") + encoding +
                                     "'; CREATE TABLE t(a TEXT); INSERT INTO t VALUES "
                                     "('caf\xc3\xa9 \xe0\xa4\xa8\xe0\xa4\xae');");
    auto db = ReadOnlyDb::open(path);
    ASSERT_TRUE(db) << encoding;
    std::vector<std::string> rows;
    ASSERT_TRUE(db->each_row("SELECT a FROM t", {"t"},
                             [&](const DbRow& r) { rows.push_back(r.text(0).value_or("?")); }));
    EXPECT_EQ(rows, std::vector<std::string>{"caf\xc3\xa9 \xe0\xa4\xa8\xe0\xa4\xae"}) << encoding;
  }
}

}  // namespace
}  // namespace qm::browser
