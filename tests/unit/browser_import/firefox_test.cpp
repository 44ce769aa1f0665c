/*
 * Tests the Firefox import from the bottom up: decoding raw LZ4 blocks, taking tab URLs out of a
 * compressed session file, choosing a profile folder, and finally a whole import from a made-up
 * home folder. Most tests are tables whose rows pair an input with the result wanted, and the
 * row's name is printed when it fails. The session tests wrap compressed JSON with jsonlz4, so
 * they go through the block decoder as well. The profile and import tests build an ImportFixture
 * per case, fill it with databases and session files, and hand its roots to the code under test.
 */
#include <gtest/gtest.h>

#include "browser/import/firefox_reader.h"
#include "browser/import/firefox_session.h"
#include "browser/import/lz4_block.h"
#include "import_fixture.h"

namespace qm::browser {
namespace {

using testing::ImportFixture;
using testing::jsonlz4;
using testing::put_file;

// Hand-made blocks: token, literals, offset, extended lengths.
TEST(Lz4Block, DecodesAndRejectsAsTheBlockFormatSays) {
  // max is the cap on the output given to the decoder, not a size it must reach. A want of nullopt
  // means the block is refused, which differs from the empty string an empty block gives.
  struct Case {
    const char* name;
    std::string block;
    std::size_t max;
    std::optional<std::string> want;
  };
  // Blocks holding a zero byte are built with an explicit length, because a plain literal would
  // stop at the first zero. The token 0xf0 says 15 literals with more length bytes to follow, so
  // even exactly 15 needs a closing 0 byte.
  const std::string lit15 = std::string("\xf0\x00", 2) + std::string(15, 'L');
  // The high half of a token counts literals, the low half is the match length less 4. So 0x11,
  // 'a', offset 1 gives one literal and a match of 5 that reads bytes it has just written: six in
  // all, which passes at a cap of 6 and fails at 5. Likewise 0x1f with an extra byte of 1 is 1 +
  // (15 + 1 + 4) = 21. Literals are split after a hex escape because a following a, b or c would
  // be read as another hex digit.
  const Case cases[] = {
      {"literals only",
       "\x30"
       "abc",
       16, "abc"},
      {"empty block", "", 16, ""},
      {"overlapping match",
       std::string("\x11"
                   "a\x01\x00",
                   4),
       16, "aaaaaa"},
      {"match then last literals",
       std::string("\x20"
                   "ab\x02\x00\x10"
                   "c",
                   7),
       16,
       "ababab"
       "c"},
      {"literal length 15 + 0", lit15, 16, std::string(15, 'L')},
      {"literal length 15 + 255 + 1", std::string("\xf0\xff\x01", 3) + std::string(271, 'x'), 300,
       std::string(271, 'x')},
      {"match length 15 + 1",
       std::string("\x1f"
                   "z\x01\x00\x01",
                   5),
       64, std::string(21, 'z')},
      {"exactly the declared size",
       std::string("\x11"
                   "a\x01\x00",
                   4),
       6, "aaaaaa"},
      {"one byte over the declared size",
       std::string("\x11"
                   "a\x01\x00",
                   4),
       5, std::nullopt},
      {"literals over the declared size",
       "\x30"
       "abc",
       2, std::nullopt},
      {"offset 0",
       std::string("\x10"
                   "a\x00\x00",
                   4),
       16, std::nullopt},
      {"offset before the output",
       std::string("\x10"
                   "a\x02\x00",
                   4),
       16, std::nullopt},
      {"ends inside the literals",
       "\x50"
       "ab",
       16, std::nullopt},
      {"ends inside the literal length", "\xf0", 16, std::nullopt},
      {"ends inside the length bytes", std::string("\xf0\xff", 2), 600, std::nullopt},
      {"ends inside the offset",
       std::string("\x10"
                   "a\x01",
                   3),
       16, std::nullopt},
      {"ends inside the match length",
       std::string("\x1f"
                   "a\x01\x00",
                   4),
       64, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(lz4_block_decode(c.block, c.max), c.want) << c.name;
}

TEST(Lz4Block, ReadsWhatAnIndependentCompressorWrote) {
  // Scratch folder handed to the compressor helper.
  qm::testing::TempDir scratch;
  std::string text;
  for (int i = 0; i < 5000; ++i)
    text += "{\"url\":\"https://site-" + std::to_string(i % 37) + ".test/\"},";
  // The long run of one byte calls for match lengths far past what a token holds, and the short
  // tail puts different literals after it.
  text += std::string(70000, 'q') + "tail";
  const std::string block = testing::lz4_compress(scratch, text);
  // Shows that the compressor really used matches: a block of literals alone would be larger than
  // the text, and the decoder's match code would go untested.
  ASSERT_LT(block.size(), text.size() / 4);
  EXPECT_EQ(lz4_block_decode(block, text.size()), text);
  EXPECT_FALSE(lz4_block_decode(block, text.size() - 1));
  // A block cut right after a match can still decode to a shorter text, as the overlapping match
  // above does. This check therefore needs the halfway point to fall inside a sequence, and
  // changing the text moves that point.
  EXPECT_FALSE(lz4_block_decode(block.substr(0, block.size() / 2), text.size()));
}

std::string session(const std::string& windows) {
  return R"({"windows":)" + windows + "}";
}

TEST(FirefoxSession, TakesEachTabsCurrentEntry) {
  struct Case {
    const char* name;
    std::string json;
    std::vector<std::string> want;
  };
  const std::string three =
      R"J("entries":[{"url":"https://one/"},{"url":"https://two/"},{"url":"https://three/"}])J";
  const Case cases[] = {
      {"index 2 of three",
       session(R"J([{"tabs":[{"index":2,)J" + three + "}]}]"),
       {"https://two/"}},
      {"index past the end: last",
       session(R"J([{"tabs":[{"index":5,)J" + three + "}]}]"),
       {"https://three/"}},
      {"no index: first", session(R"J([{"tabs":[{)J" + three + "}]}]"), {"https://one/"}},
      {"index 0, -1, 1.5, text: first",
       session(R"J([{"tabs":[{"index":0,)J" + three + R"J(},{"index":-1,)J" + three +
               R"J(},{"index":1.5,)J" + three + R"J(},{"index":"2",)J" + three + "}]}]"),
       {"https://one/", "https://one/", "https://one/", "https://one/"}},
      {"current entry not http: tab skipped",
       session(
           R"J([{"tabs":[{"index":1,"entries":[{"url":"about:config"}]},{"index":1,"entries":[{"url":"http://x/"}]}]}])J"),
       {"http://x/"}},
      {"windows and tabs in order",
       session(
           R"J([{"tabs":[{"entries":[{"url":"https://a/"}]},{"entries":[{"url":"https://b/"}]}]},{"tabs":[{"entries":[{"url":"https://c/"}]}]}])J"),
       {"https://a/", "https://b/", "https://c/"}},
      {"odd tabs skipped",
       session(
           R"J([{"tabs":[1,{"entries":[]},{"entries":{}},{"entries":[3]},{"entries":[{"url":7}]},{"entries":[{"url":"htt"}]},{"entries":[{"url":"https://ok/"}]}]},{"tabs":{}},5])J"),
       {"https://ok/"}},
      {"closed windows are not read",
       R"J({"_closedWindows":[{"tabs":[{"entries":[{"url":"https://closed/"}]}]}],"windows":[]})J",
       {}},
      {"windows not an array", R"J({"windows":{}})J", {}},
      {"root not an object", "[1]", {}},
      {"not JSON", "{\"windows\":[", {}},
  };
  qm::testing::TempDir scratch;
  for (const Case& c : cases) {
    // Each text is wrapped in a sound container with its true size, so an empty result comes from
    // the JSON itself, even in the row that is not JSON.
    const std::string file =
        jsonlz4(static_cast<std::uint32_t>(c.json.size()), testing::lz4_compress(scratch, c.json));
    EXPECT_EQ(read_firefox_session_tabs(file), c.want) << c.name;
  }
}

TEST(FirefoxSession, DamagedFilesGiveNoTabs) {
  qm::testing::TempDir scratch;
  const std::string json = session(R"J([{"tabs":[{"entries":[{"url":"https://a/"}]}]}])J");
  const std::string block = testing::lz4_compress(scratch, json);
  const auto size = static_cast<std::uint32_t>(json.size());
  // The undamaged file must read first. Otherwise the rows below could pass because the block or
  // the size was wrong from the start.
  ASSERT_EQ(read_firefox_session_tabs(jsonlz4(size, block)),
            std::vector<std::string>{"https://a/"});
  struct Case {
    const char* name;
    std::string bytes;
  };
  // The header is eight signature bytes, the last of them zero, and four bytes of size. That is
  // why substr(7) keeps the zero byte, substr(8) replaces it, and 11 bytes are one too few. The
  // size serves as the decoder's output cap, so one byte less than the JSON needs is refused.
  const Case cases[] = {
      {"truncated block", jsonlz4(size, block.substr(0, block.size() - 3))},
      {"declared size too small", jsonlz4(size - 1, block)},
      {"declared size over 64 MiB", jsonlz4(64u * 1024 * 1024 + 1, block)},
      {"declared size 4 GiB", jsonlz4(0xffffffffu, block)},
      {"wrong signature", "mozLz41" + jsonlz4(size, block).substr(7)},
      {"signature without its zero byte", "mozLz40x" + jsonlz4(size, block).substr(8)},
      {"shorter than the header", std::string("mozLz40\0\1\0\0", 11)},
      {"plain JSON", json},
  };
  for (const Case& c : cases) EXPECT_TRUE(read_firefox_session_tabs(c.bytes).empty()) << c.name;
  // A larger declared size than the data fills is fine: the JSON is what was produced.
  EXPECT_EQ(read_firefox_session_tabs(jsonlz4(size + 1000, block)).size(), 1u);
}

std::filesystem::path firefox_root(const ImportFixture& f) {
  return f.home() / ".mozilla" / "firefox";
}

// The rows go in the same script after the tables, and the inserts below name no columns, so their
// values depend on the column order here.
void put_places(const std::filesystem::path& profile, const std::string& rows = "") {
  testing::sqlite_script(
      profile / "places.sqlite",
      "CREATE TABLE moz_places(id INTEGER PRIMARY KEY, url LONGVARCHAR, title LONGVARCHAR, "
      "visit_count INTEGER DEFAULT 0, last_visit_date INTEGER);"
      "CREATE TABLE moz_bookmarks(id INTEGER PRIMARY KEY, type INTEGER, fk INTEGER, parent "
      "INTEGER, title LONGVARCHAR);" +
          rows);
}

// Files made one after another may get equal or nearly equal times, so tests that need an order
// set it. Call this after put_places, since writing the database renews its time.
void set_mtime(const std::filesystem::path& file, int seconds_ago) {
  std::filesystem::last_write_time(
      file, std::filesystem::file_time_type::clock::now() - std::chrono::seconds(seconds_ago));
}

TEST(FirefoxProfile, ChoosesThePlacesWrittenLast) {
  struct Case {
    const char* name;
    std::function<void(const ImportFixture&)> setup;
    std::optional<std::string> want;  // relative to the home folder
  };
  // What counts is the time of places.sqlite, not that of its folder. A database whose time is not
  // set was just written and so is the newest.
  const Case cases[] = {
      {"no firefox folder", [](const ImportFixture&) {}, std::nullopt},
      {"newer of two",
       [](const ImportFixture& f) {
         put_places(firefox_root(f) / "a.default");
         put_places(firefox_root(f) / "b.release");
         set_mtime(firefox_root(f) / "a.default" / "places.sqlite", 100);
         set_mtime(firefox_root(f) / "b.release" / "places.sqlite", 10);
       },
       ".mozilla/firefox/b.release"},
      {"a folder without places and a file entry are ignored",
       [](const ImportFixture& f) {
         std::filesystem::create_directories(firefox_root(f) / "empty");
         put_file(firefox_root(f) / "installs.ini", "[x]\n");
         put_places(firefox_root(f) / "only");
       },
       ".mozilla/firefox/only"},
      {"an absolute Path= of profiles.ini counts, and wins when newer",
       [](const ImportFixture& f) {
         put_places(firefox_root(f) / "local");
         set_mtime(firefox_root(f) / "local" / "places.sqlite", 100);
         put_places(f.home() / "elsewhere" / "p");
         // The file mixes CRLF and LF line ends, so a carriage return left on the absolute path
         // would make the folder impossible to find.
         put_file(firefox_root(f) / "profiles.ini",
                  "[Profile0]\r\nName=x\r\nIsRelative=0\r\nPath=" +
                      (f.home() / "elsewhere" / "p").string() + "\r\n[Profile1]\nPath=local\n");
       },
       "elsewhere/p"},
      {"the Snap's profile",
       [](const ImportFixture& f) {
         put_places(f.home() / "snap/firefox/common/.mozilla/firefox/s.default");
       },
       "snap/firefox/common/.mozilla/firefox/s.default"},
      {"the Flatpak's profile, written after the native one and the Snap's",
       [](const ImportFixture& f) {
         // Three install locations compete by the same rule: 100 seconds old, 50 seconds old and
         // just written, so the Flatpak's wins.
         put_places(firefox_root(f) / "native");
         set_mtime(firefox_root(f) / "native" / "places.sqlite", 100);
         const auto snap = f.home() / "snap/firefox/common/.mozilla/firefox/s";
         put_places(snap);
         set_mtime(snap / "places.sqlite", 50);
         put_places(f.home() / ".var/app/org.mozilla.firefox/.mozilla/firefox/f");
       },
       ".var/app/org.mozilla.firefox/.mozilla/firefox/f"},
  };
  for (const Case& c : cases) {
    ImportFixture f;
    c.setup(f);
    auto got = firefox_profile_dir(f.roots());
    if (!c.want) {
      EXPECT_FALSE(got) << c.name;
    } else {
      EXPECT_EQ(got, f.home() / *c.want) << c.name;
    }
  }
  // With the first two roots empty there is nowhere to look, and the answer is no profile.
  EXPECT_FALSE(firefox_profile_dir(ImportRoots{{}, {}, "/tmp"}));
}

TEST(FirefoxProfile, EqualTimesKeepTheFirstInTheListing) {
  ImportFixture f;
  put_places(firefox_root(f) / "one");
  put_places(firefox_root(f) / "two");
  const auto time = std::filesystem::last_write_time(firefox_root(f) / "one" / "places.sqlite");
  std::filesystem::last_write_time(firefox_root(f) / "two" / "places.sqlite", time);
  std::filesystem::path first;
  // The order of a directory listing is unspecified, so the test asks for the first entry instead
  // of assuming "one". A reader that replaced its choice on an equal time would return the other
  // folder.
  for (const auto& e : std::filesystem::directory_iterator(firefox_root(f))) {
    first = e.path();
    break;
  }
  EXPECT_EQ(firefox_profile_dir(f.roots()), first);
}

TEST(FirefoxReader, ReadsBookmarksHistoryAndTabs) {
  ImportFixture f;
  const auto profile = firefox_root(f) / "p.default";
  // Places 3, 4 and 5 stay out of the history: not http, no visits, and a count that SQLite keeps
  // as text because it is no number. Dates are microseconds cut to milliseconds, so
  // 1700000000123456 becomes 1700000000123. Bookmark 15 is of type 2, a folder, so its link to a
  // place is ignored, and having no links of its own it adds no folder to the result.
  put_places(profile,
             "INSERT INTO moz_places VALUES"
             "(1,'https://a/','Place A',3,NULL),"
             "(2,'https://b/',NULL,2,1700000000123456),"
             "(3,'ftp://c/','C',5,1700000000000000),"
             "(4,'https://d/','D',0,1700000000000000),"
             "(5,'https://e/','E','many',1700000000000000),"
             "(6,'https://f/','F',1,1600000000000999);"
             "INSERT INTO moz_bookmarks VALUES"
             "(10,2,NULL,0,'Menu'),"
             "(11,1,1,10,'Own title'),"
             "(12,1,2,10,NULL),"
             "(13,1,1,99,NULL),"
             "(14,1,3,10,'ftp'),"
             "(15,2,2,10,'folder pointing at a place');");
  qm::testing::TempDir scratch;
  const std::string json =
      R"J({"windows":[{"tabs":[{"index":1,"entries":[{"url":"https://tab/"}]}]}]})J";
  put_file(profile / "sessionstore-backups" / "recovery.jsonlz4",
           jsonlz4(static_cast<std::uint32_t>(json.size()), testing::lz4_compress(scratch, json)));
  auto result = import_firefox(f.roots());
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->source, "firefox");
  const std::vector<testing::PathBookmark> bookmarks = {
      {"Menu", "Own title", "https://a/"},
      {"Menu", "https://b/", "https://b/"},  // both titles NULL: the URL
      {"", "Place A", "https://a/"},         // no parent row: no folder
  };
  EXPECT_EQ(testing::with_paths(*result), bookmarks);
  EXPECT_EQ(result->folders.size(), 1u) << "one folder for both links of Menu";
  // Newest first, with the undated visit last.
  const std::vector<Visit> history = {
      {"https://b/", "", 1700000000123, 2},
      {"https://f/", "F", 1600000000000, 1},
      {"https://a/", "Place A", 0, 3},  // never dated: 0
  };
  EXPECT_EQ(result->history, history);
  EXPECT_EQ(result->tabs, std::vector<std::string>{"https://tab/"});
  EXPECT_FALSE(result->note);
  EXPECT_TRUE(f.leftovers().empty());
}

TEST(FirefoxReader, FailsWithTheTextOfThePartThatBroke) {
  struct Case {
    const char* name;
    std::function<void(const ImportFixture&)> setup;
    std::string error;
  };
  // The first text is the importer's own, the other two are SQLite's, passed on unchanged. The
  // second row also shows that a profile is chosen because places.sqlite exists, before its
  // content is looked at.
  const Case cases[] = {
      {"no profile", [](const ImportFixture&) {}, "Firefox profile not found"},
      {"places not a database",
       [](const ImportFixture& f) {
         put_file(firefox_root(f) / "p" / "places.sqlite", std::string(1024, '#'));
       },
       "file is not a database"},
      {"no bookmarks table",
       [](const ImportFixture& f) {
         testing::sqlite_script(firefox_root(f) / "p" / "places.sqlite",
                                "CREATE TABLE moz_places(id);");
       },
       "no such table: moz_bookmarks"},
  };
  for (const Case& c : cases) {
    ImportFixture f;
    c.setup(f);
    auto result = import_firefox(f.roots());
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
    // A failed import has to clean up after itself just as a successful one does.
    EXPECT_TRUE(f.leftovers().empty()) << c.name;
  }
}

TEST(FirefoxReader, ADamagedSessionBackupLeavesTheImportStanding) {
  ImportFixture f;
  const auto profile = firefox_root(f) / "p";
  put_places(profile, "INSERT INTO moz_places VALUES (1,'https://a/','A',1,1000);");
  // The token 0x50 promises five literals and only two follow, so the block fails to decode.
  // Unlike a broken places.sqlite, this costs only the tabs.
  put_file(profile / "sessionstore-backups" / "recovery.jsonlz4", jsonlz4(100,
                                                                          "\x50"
                                                                          "ab"));
  auto result = import_firefox(f.roots());
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->history.size(), 1u);
  EXPECT_TRUE(result->tabs.empty());
}

}  // namespace
}  // namespace qm::browser
