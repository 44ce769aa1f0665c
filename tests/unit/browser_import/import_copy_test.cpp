/*
 * Checks the private temporary folder and the database copy placed in it, the two steps that let
 * another program's database be read without touching the original. The copy result owns its
 * folder, so most checks come in pairs: what is there while the owner lives, and that nothing is
 * left once it is gone or the copy has failed. The last test joins the copy to ReadOnlyDb while a
 * second connection holds the source locked.
 */
#include "browser/import/import_copy.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>

#include "browser/import/readonly_db.h"
#include "import_fixture.h"
#include "util/crypto.h"

namespace qm::browser {
namespace {

using testing::ImportFixture;
using testing::put_file;

// Returns the permission bits without the file type. lstat looks at the entry itself, so a
// symbolic link would not pass for the file it points to. If the call fails, st is still zeroed
// and the result is 0, which also fails the caller's comparison.
mode_t mode_of(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

TEST(ImportTempDir, IsNewPrivateAndGoesAwayWithItsOwner) {
  ImportFixture f;
  const mode_t old = ::umask(0);  // even a permissive umask gives a private folder
  // The result is checked only after the old umask is back, because a failed ASSERT returns at
  // once and would leave the mask at 0 for the tests that follow.
  auto made = make_import_temp_dir(f.temp());
  ::umask(old);
  ASSERT_TRUE(made) << made.error();
  // Held as a copy, since the path is still needed after the owning object has been moved away and
  // destroyed.
  const auto path = made->path();
  EXPECT_EQ(path.parent_path(), f.temp());
  EXPECT_TRUE(std::regex_match(path.filename().string(), std::regex("qm-import-[0-9a-f]{12}")));
  EXPECT_EQ(mode_of(path), 0700u);
  EXPECT_TRUE(std::filesystem::is_empty(path));
  // A file inside a subfolder means that the clean-up has to remove a whole tree, not just an
  // empty folder. The block below then moves the ownership and ends it.
  put_file(path / "inner" / "x", "data");
  { ImportTempDir moved = std::move(*made); }
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(ImportTempDir, FailsWithoutRandomBytesOrAWritableFolder) {
  ImportFixture f;
  {
    // While this object lives every request for random bytes fails. The folder name depends on
    // them, so there must be an error and no folder with a predictable name.
    util::ScopedRandomSource broken([](std::span<std::uint8_t>) { return false; });
    EXPECT_FALSE(make_import_temp_dir(f.temp()));
  }
  // A regular file stands where a parent folder is needed, so creating "tmp" below it cannot
  // succeed.
  put_file(f.dir / "file", "x");
  auto under_file = make_import_temp_dir(f.dir / "file" / "tmp");
  ASSERT_FALSE(under_file);
  EXPECT_FALSE(under_file.error().empty());
  EXPECT_TRUE(f.leftovers().empty());
}

TEST(CopyLockedDb, CopiesTheSideFilesThatExistBesideDbSqlite) {
  struct Case {
    const char* name;
    bool wal;
    bool shm;
  };
  const Case cases[] = {{"alone", false, false}, {"both", true, true}, {"wal only", true, false}};
  for (const Case& c : cases) {
    ImportFixture f;
    const auto source = f.dir / "profile" / "History";
    put_file(source, "main bytes");
    if (c.wal) put_file(source.string() + "-wal", "wal bytes");
    if (c.shm) put_file(source.string() + "-shm", "shm bytes");
    // Declared outside the block so that the path can still be tested after the copy has been
    // destroyed.
    std::filesystem::path folder;
    {
      auto copy = copy_locked_db(source, f.temp());
      ASSERT_TRUE(copy) << c.name << ": " << copy.error();
      folder = copy->dir.path();
      EXPECT_EQ(copy->db, folder / "db.sqlite") << c.name;
      EXPECT_EQ(qm::testing::read_file(copy->db), "main bytes") << c.name;
      EXPECT_EQ(mode_of(copy->db), 0600u) << c.name;
      EXPECT_EQ(std::filesystem::exists(folder / "db.sqlite-wal"), c.wal) << c.name;
      EXPECT_EQ(std::filesystem::exists(folder / "db.sqlite-shm"), c.shm) << c.name;
      if (c.wal) {
        EXPECT_EQ(qm::testing::read_file(folder / "db.sqlite-wal"), "wal bytes") << c.name;
        EXPECT_EQ(mode_of(folder / "db.sqlite-wal"), 0600u) << c.name;
      }
      std::vector<std::string> names;
      for (const auto& e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
      // The bools count as 0 or 1: with both side files 1 + 1 + 1 = 3 names are expected, with the
      // WAL alone 2. An extra file in the folder would fail here.
      EXPECT_EQ(names.size(), 1u + c.wal + c.shm) << c.name;
    }
    EXPECT_FALSE(std::filesystem::exists(folder)) << c.name;
    EXPECT_TRUE(f.leftovers().empty()) << c.name;
  }
}

TEST(CopyLockedDb, AnUnreadableSourceNamesItsPathAndLeavesNoFolder) {
  ImportFixture f;
  // Writing "x" creates "folder-db" as a directory, which gives a source that exists but cannot be
  // read as a file.
  put_file(f.dir / "folder-db" / "x", "");
  const std::filesystem::path sources[] = {f.dir / "missing", f.dir / "folder-db"};
  for (const auto& source : sources) {
    auto copy = copy_locked_db(source, f.temp());
    ASSERT_FALSE(copy) << source;
    EXPECT_TRUE(copy.error().starts_with(source.string() + ": ")) << copy.error();
    // The 2 stands for the ": " after the path, so this asks for at least one character of actual
    // reason.
    EXPECT_GT(copy.error().size(), source.string().size() + 2) << copy.error();
    EXPECT_TRUE(f.leftovers().empty()) << source;
  }
}

// Another program may hold the database open and locked while we copy it.
TEST(CopyLockedDb, ReadsADatabaseThatAnotherConnectionHoldsLocked) {
  ImportFixture f;
  const auto source = f.dir / "places.sqlite";
  testing::sqlite_script(source, "CREATE TABLE t(a TEXT); INSERT INTO t VALUES ('kept');");
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(source.c_str(), &holder), SQLITE_OK);
  // The second row stays in the holder's open transaction, so a copy of the file must show "kept"
  // alone. The exclusive lock would make an ordinary query on the source fail as busy, while
  // copying the bytes does not ask SQLite for a lock.
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE; INSERT INTO t VALUES ('uncommitted');", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  auto copy = copy_locked_db(source, f.temp());
  ASSERT_TRUE(copy) << copy.error();
  auto db = ReadOnlyDb::open(copy->db);
  ASSERT_TRUE(db) << db.error();
  std::vector<std::string> rows;
  ASSERT_TRUE(db->each_row("SELECT a FROM t", {"t"},
                           [&](const DbRow& r) { rows.push_back(r.text(0).value_or("?")); }));
  EXPECT_EQ(rows, std::vector<std::string>{"kept"});
  // Closing the connection rolls the open transaction back.
  sqlite3_close(holder);
}

}  // namespace
}  // namespace qm::browser
