// Files another program (or a person who wants harm) put where the readers look: pipes and
// devices instead of files, files too large, nesting and folder paths made to exhaust memory,
// databases whose schema never answers. Each reader must end, keep within its caps and leave
// the rest of the import standing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "browser/import/chromium_bookmarks.h"
#include "browser/import/chromium_reader.h"
#include "browser/import/firefox_reader.h"
#include "browser/import/firefox_session.h"
#include "browser/import/html_bookmarks.h"
#include "browser/import/import_common.h"
#include "browser/import/import_copy.h"
#include "browser/import/readonly_db.h"
#include "browser/import/safari_reader.h"
#include "import_fixture.h"

namespace qm::browser {
namespace {

using testing::ImportFixture;
using testing::put_file;

std::filesystem::path chrome_profile(const ImportFixture& f) {
  return f.home() / ".config" / "google-chrome" / "Default";
}

std::filesystem::path firefox_profile(const ImportFixture& f) {
  return f.home() / ".mozilla" / "firefox" / "p";
}

void make_fifo(const std::filesystem::path& path) {
  std::filesystem::create_directories(path.parent_path());
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
}

void link_to_zero(const std::filesystem::path& path) {
  std::filesystem::create_directories(path.parent_path());
  std::filesystem::create_symlink("/dev/zero", path);
}

// A file of `size` bytes that takes no room on disk.
void make_sparse(const std::filesystem::path& path, std::uint64_t size) {
  put_file(path, "");
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0);
}

// A pipe with no writer blocks a plain open or read for ever, /dev/zero never ends: every read
// of the readers must refuse both at once, and a file above the cap, and go on with the rest.
TEST(HostileFiles, PipesDevicesAndHugeFilesAreRefusedAtOnce) {
  using Place = std::function<void(const std::filesystem::path&)>;
  const std::pair<const char*, Place> kinds[] = {
      {"a FIFO", make_fifo},
      {"a link to /dev/zero", link_to_zero},
      {"a sparse file past the cap",
       [](const std::filesystem::path& p) { make_sparse(p, kMaxImportFileBytes + 1); }},
  };
  for (const auto& [kind, place] : kinds) {
    {
      ImportFixture f;
      place(f.dir / "bookmarks.html");
      auto html = import_bookmarks_html(f.dir / "bookmarks.html");
      ASSERT_FALSE(html) << kind;
      EXPECT_TRUE(html.error().starts_with((f.dir / "bookmarks.html").string() + ": "))
          << kind << ": " << html.error();
    }
    {
      // Chrome: the bookmarks and the session are refused, the history still reads.
      ImportFixture f;
      place(chrome_profile(f) / "Bookmarks");
      place(chrome_profile(f) / "Sessions" / "Session_1");
      testing::sqlite_script(
          chrome_profile(f) / "History",
          "CREATE TABLE urls(url, title, visit_count, last_visit_time, hidden);"
          "INSERT INTO urls VALUES ('https://h/', 'H', 1, 13300000000000000, 0);");
      auto chrome = import_chromium("chrome", f.roots());
      ASSERT_TRUE(chrome) << kind << ": " << chrome.error();
      EXPECT_TRUE(chrome->bookmarks.empty() && chrome->tabs.empty()) << kind;
      EXPECT_EQ(chrome->history.size(), 1u) << kind;
    }
    {
      // Firefox: the session backup is refused; the database in such a place ends the import.
      ImportFixture f;
      testing::sqlite_script(firefox_profile(f) / "places.sqlite",
                             "CREATE TABLE moz_places(id INTEGER PRIMARY KEY, url, title, "
                             "visit_count, last_visit_date);"
                             "CREATE TABLE moz_bookmarks(id, type, fk, parent, title);");
      place(firefox_profile(f) / "sessionstore-backups" / "recovery.jsonlz4");
      auto firefox = import_firefox(f.roots());
      ASSERT_TRUE(firefox) << kind << ": " << firefox.error();
      EXPECT_TRUE(firefox->tabs.empty()) << kind;
    }
    {
      ImportFixture f;
      std::filesystem::create_directories(firefox_profile(f));
      if (std::string(kind) == "a sparse file past the cap")
        make_sparse(firefox_profile(f) / "places.sqlite", kMaxImportDbBytes + 1);
      else
        place(firefox_profile(f) / "places.sqlite");
      auto firefox = import_firefox(f.roots());
      ASSERT_FALSE(firefox) << kind;
      EXPECT_TRUE(
          firefox.error().starts_with((firefox_profile(f) / "places.sqlite").string() + ": "))
          << kind << ": " << firefox.error();
      EXPECT_TRUE(f.leftovers().empty()) << kind;
    }
  }
}

// 20,000 headings never closed, then 20,000 links: each link stored its whole folder path, so
// the file took gigabytes. Links now name their folder, folders stop at the depth cap and the
// links of the folders left out are dropped.
TEST(HostileFiles, UnclosedHeadingsCostOneFolderEach) {
  auto headings_then_links = [](int headings, int links) {
    std::string html;
    for (int i = 0; i < headings; ++i) html += "<DT><H3>folder name " + std::to_string(i) + "</H3>";
    for (int i = 0; i < links; ++i)
      html += "<DT><A HREF=\"https://site.test/" + std::to_string(i) + "\">link</A>";
    return html;
  };
  const ImportResult deep = scan_bookmarks_html(headings_then_links(20'000, 20'000));
  EXPECT_TRUE(deep.bookmarks.empty());
  EXPECT_EQ(deep.folders.size(), static_cast<std::size_t>(kMaxImportFolderDepth));

  const ImportResult shallow = scan_bookmarks_html(headings_then_links(100, 20'000));
  ASSERT_EQ(shallow.bookmarks.size(), 20'000u);
  EXPECT_EQ(shallow.folders.size(), 100u);
  for (const auto& b : shallow.bookmarks) ASSERT_EQ(b.folder, 99u);
  EXPECT_TRUE(import_folder_path(shallow.folders, 99).ends_with("/folder name 99"));
}

TEST(HostileFiles, TitlesAreCutAndLongPathsLeftOut) {
  const std::string long_name(kMaxImportTitleBytes - 1, 'n');
  // The title: a long text whose cut falls inside a two-byte character.
  const ImportResult titled =
      scan_bookmarks_html("<a href=\"https://t/\">" + long_name + "\xc3\xa9 and more</a>");
  ASSERT_EQ(titled.bookmarks.size(), 1u);
  EXPECT_EQ(titled.bookmarks[0].title, long_name);
  // Folders of the longest name: the fourth would make the path pass its cap.
  std::string html;
  for (int level = 0; level < 5; ++level)
    html += "<h3>" + std::string(kMaxImportTitleBytes + 100, 'a' + level) + "</h3><dl>" +
            "<a href=\"https://level" + std::to_string(level) + "/\">x</a>";
  const ImportResult nested = scan_bookmarks_html(html);
  EXPECT_EQ(nested.folders.size(), 3u);
  ASSERT_EQ(nested.bookmarks.size(), 3u);
  EXPECT_EQ(nested.bookmarks.back().url, "https://level2/");
  EXPECT_EQ(import_folder_path(nested.folders, 2).size(), 3 * kMaxImportTitleBytes + 2);
}

// JSON nested past the cap is refused before anything is built; below it, what a reader does
// not read costs it nothing.
TEST(HostileFiles, JsonNestingStopsAtTheCap) {
  auto arrays = [](std::size_t levels) {
    return std::string(levels, '[') + std::string(levels, ']');
  };
  const std::string link = R"J({"type":"url","name":"a","url":"https://a/"})J";
  for (const auto& [levels, kept] :
       {std::pair{kMaxImportNesting - 4, true}, std::pair{kMaxImportNesting, false},
        std::pair{std::size_t{5'000'000}, false}}) {
    ImportResult chrome;
    read_chromium_bookmarks(
        R"J({"meta":)J" + arrays(levels) + R"J(,"roots":{"other":)J" + link + "}}", chrome);
    EXPECT_EQ(chrome.bookmarks.size(), kept ? 1u : 0u) << levels;
    const std::string session = R"J({"junk":)J" + arrays(levels) +
                                R"J(,"windows":[{"tabs":[{"entries":[{"url":"https://t/"}]}]}]})J";
    qm::testing::TempDir scratch;
    const auto tabs = read_firefox_session_tabs(testing::jsonlz4(
        static_cast<std::uint32_t>(session.size()), testing::lz4_compress(scratch, session)));
    EXPECT_EQ(tabs.size(), kept ? 1u : 0u) << levels;
  }
}

// The keys of a node come in any order (Chrome writes "children" first); a key given twice
// counts with its last value, as a parsed document has it.
TEST(HostileFiles, StreamedJsonKeepsTheDocumentsMeaning) {
  const std::string json = R"J({"roots":{
      "other":{"children":[{"url":"https://first/","name":"A","type":"url"},
                           {"children":[{"type":"url","url":"https://in/","name":"B"}],
                            "name":"Inner","type":"folder"}],
               "name":"Other","type":"folder"},
      "bookmark_bar":{"type":"folder","name":"Bar","children":[
          {"type":"url","name":"old","name":"new","url":"https://bar/"},
          {"type":"folder","name":"Gone","children":[{"type":"url","url":"https://gone/"}],
           "type":"separator"}]}}})J";
  ImportResult result;
  read_chromium_bookmarks(json, result);
  const std::vector<testing::PathBookmark> want = {{"Bar", "new", "https://bar/"},
                                                   {"Other", "A", "https://first/"},
                                                   {"Other/Inner", "B", "https://in/"}};
  EXPECT_EQ(testing::with_paths(result), want);

  const std::string session = R"J({"windows":[{"tabs":[
      {"entries":[{"url":"https://one/"},{"url":"https://two/"}],"index":2},
      {"index":1,"entries":[{"url":"https://dropped/"}],"entries":[{"url":"https://kept/"}]},
      {"entries":[7,{"url":"ftp://x/"}],"index":1}]}],"other":[]})J";
  qm::testing::TempDir scratch;
  EXPECT_EQ(read_firefox_session_tabs(testing::jsonlz4(static_cast<std::uint32_t>(session.size()),
                                                       testing::lz4_compress(scratch, session))),
            (std::vector<std::string>{"https://two/", "https://kept/"}));
}

// Safari's property list: the nesting is counted on the bytes, in both forms, before the
// library's recursive reader sees them; a binary list that uses one list many times over
// cannot multiply either.
TEST(HostileFiles, PlistNestingAndSharingAreCheckedOnTheBytes) {
  auto xml_nested = [](std::size_t levels) {
    std::string xml = "<?xml version=\"1.0\"?><!-- <dict> --><plist version=\"1.0\">";
    for (std::size_t i = 0; i < levels; ++i) xml += "<array>";
    for (std::size_t i = 0; i < levels; ++i) xml += "</array>";
    return xml + "</plist>";
  };
  // A binary list by hand: one array per level, each holding the next.
  auto binary_nested = [](std::size_t levels, std::size_t refs_per_level) {
    std::string body = "bplist00";
    std::vector<std::uint32_t> offsets;
    for (std::size_t i = 0; i < levels; ++i) {
      offsets.push_back(static_cast<std::uint32_t>(body.size()));
      const std::size_t n = i + 1 < levels ? refs_per_level : 0;
      body.push_back(static_cast<char>(0xA0 | (n < 15 ? n : 0x0F)));
      if (n >= 15) body += std::string("\x10", 1) + static_cast<char>(n);
      for (std::size_t r = 0; r < n; ++r)
        for (int b = 3; b >= 0; --b) body.push_back(static_cast<char>(((i + 1) >> (8 * b)) & 0xff));
    }
    const std::uint64_t table = body.size();
    for (std::uint32_t at : offsets)
      for (int b = 3; b >= 0; --b) body.push_back(static_cast<char>((at >> (8 * b)) & 0xff));
    std::string trailer(6, '\0');
    trailer.push_back(4);  // offset size
    trailer.push_back(4);  // reference size
    for (std::uint64_t v : {std::uint64_t{levels}, std::uint64_t{0}, table})
      for (int b = 7; b >= 0; --b) trailer.push_back(static_cast<char>((v >> (8 * b)) & 0xff));
    return body + trailer;
  };
  const std::size_t kCap = kMaxImportNesting;
  struct Case {
    const char* name;
    std::string bytes;
    bool read;
  };
  const Case cases[] = {
      {"XML at the cap", xml_nested(kCap), true},
      {"XML past the cap", xml_nested(kCap + 1), false},
      {"XML 100,000 deep", xml_nested(100'000), false},
      {"binary at the cap", binary_nested(kCap, 1), true},
      {"binary past the cap", binary_nested(kCap + 1, 1), false},
      {"binary 100,000 deep", binary_nested(100'000, 1), false},
      {"binary: 40 levels of two uses each", binary_nested(40, 2), false},
      {"binary: 16 levels of two uses each", binary_nested(16, 2), true},
  };
  for (const Case& c : cases) {
    ImportResult result;
    EXPECT_EQ(read_safari_bookmarks(c.bytes, result), c.read) << c.name;
  }
}

// An endless recursive view in the place of the history table never answered; a slow table
// query ends at its deadline; rows and bytes stop at their caps.
TEST(HostileFiles, DatabasesAnswerOnlyFromTablesWithinLimits) {
  ImportFixture f;
  testing::sqlite_script(chrome_profile(f) / "History",
                         "CREATE VIEW urls AS WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT "
                         "x+1 FROM n) SELECT 'https://v/' AS url, 't' AS title, x AS "
                         "visit_count, x AS last_visit_time, 0 AS hidden FROM n;");
  auto chrome = import_chromium("chrome", f.roots());
  ASSERT_FALSE(chrome);
  EXPECT_EQ(chrome.error(), "urls is no table");
  EXPECT_TRUE(f.leftovers().empty());

  const auto path = f.dir / "rows.db";
  testing::sqlite_script(path,
                         "CREATE TABLE t(a TEXT);"
                         "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM n LIMIT 30000)"
                         " INSERT INTO t SELECT printf('%099d', x) FROM n;"
                         "CREATE TABLE big(a TEXT); INSERT INTO big VALUES (zeroblob(2000000));"
                         "CREATE VIRTUAL TABLE fts USING fts5(a);");
  struct Case {
    const char* name;
    DbLimits limits;
    std::string sql;
    std::size_t max_rows;  // at most this many arrive
    std::size_t min_rows;
  };
  DbLimits quick;
  quick.deadline = std::chrono::milliseconds(300);
  DbLimits few_bytes;
  few_bytes.max_bytes = 1000;
  const Case cases[] = {
      {"row cap", {}, "SELECT a FROM t", 20'000, 20'000},
      {"byte cap", few_bytes, "SELECT a FROM t", 10, 10},
      {"deadline", quick,
       "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM n) SELECT count(*) FROM n, t", 0,
       0},
      {"value cap", {}, "SELECT a FROM big", 0, 0},
  };
  for (const Case& c : cases) {
    auto db = ReadOnlyDb::open(path, c.limits);
    ASSERT_TRUE(db) << c.name;
    std::size_t rows = 0;
    auto read = db->each_row(c.sql, {"t", "big"}, [&](const DbRow&) { ++rows; });
    EXPECT_TRUE(read) << c.name;
    EXPECT_LE(rows, c.max_rows) << c.name;
    EXPECT_GE(rows, c.min_rows) << c.name;
  }
  auto db = ReadOnlyDb::open(path);
  auto fts = db->each_row("SELECT a FROM fts", {"fts"}, [](const DbRow&) {});
  ASSERT_FALSE(fts);
  EXPECT_EQ(fts.error(), "fts is no table");
}

// Copies a killed run left behind go at the next start; a copy in use, a fresh one, someone
// else's names and links stay.
TEST(HostileFiles, StaleCopiesGoAtStart) {
  ImportFixture f;
  auto aged = [](const std::filesystem::path& p) {
    std::filesystem::last_write_time(
        p, std::filesystem::file_time_type::clock::now() - std::chrono::hours(2));
  };
  const auto stale = f.temp() / "qm-import-0123456789ab";
  put_file(stale / "db.sqlite", "private history");
  aged(stale);
  const auto fresh = f.temp() / "qm-import-fedcba987654";
  put_file(fresh / "db.sqlite", "being copied");
  auto in_use = make_import_temp_dir(f.temp());
  ASSERT_TRUE(in_use) << in_use.error();
  aged(in_use->path());
  const auto other_name = f.temp() / "qm-import-notours";
  std::filesystem::create_directories(other_name);
  aged(other_name);
  const auto target = f.dir / "kept";
  put_file(target / "file", "kept");
  std::filesystem::create_directory_symlink(target, f.temp() / "qm-import-aaaaaaaaaaaa");

  EXPECT_EQ(remove_stale_import_copies(f.temp()), 1);
  EXPECT_FALSE(std::filesystem::exists(stale));
  EXPECT_TRUE(std::filesystem::exists(fresh / "db.sqlite"));
  EXPECT_TRUE(std::filesystem::exists(in_use->path()));
  EXPECT_TRUE(std::filesystem::exists(other_name));
  EXPECT_TRUE(std::filesystem::exists(target / "file"));
  EXPECT_TRUE(std::filesystem::is_symlink(f.temp() / "qm-import-aaaaaaaaaaaa"));
}

}  // namespace
}  // namespace qm::browser
