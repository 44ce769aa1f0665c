/*
 * Tests the import from Chromium-family browsers, first its parts and then the whole. Bookmarks
 * are given as JSON text and session files as bytes built by a small helper, so broken input is
 * easy to make. The reader tests then place such files in a temporary profile, run the import and
 * check the history, bookmarks and tabs that come back, and in several cases that no working files
 * remain. The last tests cover where the profile is looked for when a browser may be installed in
 * more than one way.
 */
#include <gtest/gtest.h>

#include "browser/import/chromium_bookmarks.h"
#include "browser/import/chromium_reader.h"
#include "browser/import/snss_session.h"
#include "import_fixture.h"

namespace qm::browser {
namespace {

using testing::ImportFixture;
using testing::put_file;
using B = testing::PathBookmark;

// Turns each bookmark into folder path, name and URL, so nesting can be compared as plain text
// such as "Bar/Sub". Unreadable JSON shows up as an empty list.
std::vector<B> chromium(const std::string& json) {
  ImportResult result;
  read_chromium_bookmarks(json, result);
  return testing::with_paths(result);
}

TEST(ChromiumBookmarks, WalksTheThreeRootsInOrder) {
  struct Case {
    const char* name;
    std::string json;
    std::vector<B> want;
  };
  // The roots are kept as fragments without outer braces, so that a case can join them in another
  // order.
  const std::string bar =
      R"J("bookmark_bar":{"type":"folder","name":"Bar","children":[
           {"type":"url","name":"A","url":"https://a.test/"},
           {"type":"folder","name":"Sub","children":[{"type":"url","name":"B","url":"http://b.test/"}]}]})J";
  const std::string other =
      R"J("other":{"type":"folder","name":"Other","children":[{"type":"url","url":"https://o.test/"}]})J";
  const std::string synced =
      R"J("synced":{"type":"folder","name":"Synced","children":[{"type":"url","name":"","url":"https://s.test/"}]})J";
  // Results come in the order bar, other, synced, whatever the file's order. A missing link name
  // is replaced by the URL, while an empty one stays empty. A folder whose name is not text adds
  // an empty path, and one whose children are not an array yields nothing. Odd nodes are skipped
  // singly, but a byte that is not valid UTF-8 rejects the whole document.
  const Case cases[] = {
      {"all roots, file order other-synced-bar",
       "{\"roots\":{" + synced + "," + other + "," + bar + "}}",
       {{"Bar", "A", "https://a.test/"},
        {"Bar/Sub", "B", "http://b.test/"},
        {"Other", "https://o.test/", "https://o.test/"},
        {"Synced", "", "https://s.test/"}}},
      {"no synced root",
       "{\"roots\":{" + bar + "," + other + "}}",
       {{"Bar", "A", "https://a.test/"},
        {"Bar/Sub", "B", "http://b.test/"},
        {"Other", "https://o.test/", "https://o.test/"}}},
      {"any scheme",
       R"J({"roots":{"other":{"type":"folder","name":"O","children":[
            {"type":"url","name":"js","url":"javascript:alert(1)"}]}}})J",
       {{"O", "js", "javascript:alert(1)"}}},
      {"folder without type is skipped whole",
       R"J({"roots":{"other":{"type":"folder","name":"O","children":[
            {"name":"T","children":[{"type":"url","name":"x","url":"https://x.test/"}]},
            {"type":"url","name":"y","url":"https://y.test/"}]}}})J",
       {{"O", "y", "https://y.test/"}}},
      {"odd nodes",
       R"J({"roots":{"other":{"type":"folder","name":7,"children":[
            3, {"type":"url","name":"n"}, {"type":"url","url":5}, {"type":"separator","url":"https://s/"},
            {"type":"folder","name":"F","children":{}}, {"type":"url","name":"z","url":"https://z.test/"}]}}})J",
       {{"", "z", "https://z.test/"}}},
      {"root that is a link",
       R"J({"roots":{"other":{"type":"url","name":"r","url":"https://r.test/"}}})J",
       {{"", "r", "https://r.test/"}}},
      {"not JSON", "{\"roots\":", {}},
      {"no roots object", R"J({"roots":[1,2]})J", {}},
      {"array document", "[1]", {}},
      {"not UTF-8",
       std::string(
           "{\"roots\":{\"other\":{\"type\":\"url\",\"name\":\"\xff\",\"url\":\"https://u/\"}}}"),
       {}},
  };
  for (const Case& c : cases) EXPECT_EQ(chromium(c.json), c.want) << c.name;
}

TEST(ChromiumBookmarks, StopsAtTheFolderDepthLimit) {
  // Builds the given number of folders, one inside the other, around a single link. The outermost
  // folder is the "other" root itself, so it counts as a level.
  auto nested = [](int levels) {
    std::string open, close;
    for (int i = 0; i < levels; ++i) {
      open += R"J({"type":"folder","name":"f","children":[)J";
      close += "]}";
    }
    return R"J({"roots":{"other":)J" + open +
           R"J({"type":"url","name":"deep","url":"https://d/"})J" + close + "}}";
  };
  // A link inside 256 folders is still found, and one folder more loses it.
  EXPECT_EQ(chromium(nested(256)).size(), 1u);
  EXPECT_TRUE(chromium(nested(257)).empty());
  EXPECT_TRUE(chromium(nested(100000)).empty());  // no stack overflow
}

// SNSS bytes, built command by command.
struct Snss {
  // The length is given because the text holds zero bytes, at which a plain C string would end.
  // The header is the signature and a 3 in four bytes, low byte first.
  std::string bytes = std::string("SNSS\x03\0\0\0", 8);
  // Writes four bytes, low byte first. The cast to unsigned comes before the shift so that
  // negative values give their two's complement bytes: -3 becomes fd ff ff ff.
  static std::string i32(std::int32_t v) {
    std::string out;
    for (int i = 0; i < 4; ++i)
      out.push_back(static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * i)) & 0xff));
    return out;
  }
  // The two size bytes, low one first, count the id byte but not themselves: a payload of 8 bytes
  // gives 09 00. The payload must therefore stay below 65535 bytes. Returning the object lets
  // calls be chained.
  Snss& command(std::uint8_t id, const std::string& payload) {
    const std::size_t size = payload.size() + 1;
    bytes.push_back(static_cast<char>(size & 0xff));
    bytes.push_back(static_cast<char>(size >> 8));
    bytes.push_back(static_cast<char>(id));
    bytes += payload;
    return *this;
  }
  // The URL follows four words: a zero, the tab, the index and the URL's length. `len` replaces
  // the true length to make the field lie, and `tail` adds bytes after the URL.
  Snss& nav(std::int32_t tab, std::int32_t index, const std::string& url,
            std::optional<std::int32_t> len = std::nullopt, const std::string& tail = "") {
    return command(6, i32(0) + i32(tab) + i32(index) +
                          i32(len.value_or(static_cast<std::int32_t>(url.size()))) + url + tail);
  }
  // Two words make 8 bytes, so the 7-byte command 7 in the "too small" case is one byte short.
  Snss& select(std::int32_t tab, std::int32_t index) { return command(7, i32(tab) + i32(index)); }
  Snss& close(std::int32_t tab) { return command(16, i32(tab)); }
};

TEST(SnssSession, PicksEachOpenTabsSelectedOrLastNavigation) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"selected index wins",
       Snss().nav(1, 0, "https://a/").nav(1, 1, "https://b/").select(1, 0).bytes,
       {"https://a/"}},
      {"no selection: highest index",
       Snss().nav(1, 2, "https://c/").nav(1, -1, "https://neg/").nav(1, 1, "https://b/").bytes,
       {"https://c/"}},
      {"selected navigation not http: highest http instead",
       Snss()
           .nav(1, 0, "file:///x")
           .nav(1, 1, "https://b/")
           .nav(1, 2, "http://c/")
           .select(1, 0)
           .bytes,
       {"http://c/"}},
      {"closed tab left out",
       Snss().nav(1, 0, "https://a/").nav(2, 0, "https://b/").close(1).bytes,
       {"https://b/"}},
      {"tabs in ascending signed order",
       Snss()
           .nav(5, 0, "https://five/")
           .nav(-3, 0, "https://minus/")
           .nav(2, 0, "https://two/")
           .bytes,
       {"https://minus/", "https://two/", "https://five/"}},
      {"later navigation replaces earlier at the same index",
       Snss().nav(1, 0, "https://old/").nav(1, 0, "https://new/").bytes,
       {"https://new/"}},
      {"later selection replaces earlier",
       Snss().nav(1, 0, "https://a/").nav(1, 1, "https://b/").select(1, 0).select(1, 1).bytes,
       {"https://b/"}},
      {"negative URL length ignored", Snss().nav(1, 0, "https://a/", -5).bytes, {}},
      {"URL length past the payload ignored", Snss().nav(1, 0, "https://a/", 11).bytes, {}},
      {"URL shorter than the payload is fine",
       Snss().nav(1, 0, "https://a/", 10, "trailing").bytes,
       {"https://a/"}},
      {"URL of 3 bytes ignored", Snss().nav(1, 0, "htt").bytes, {}},
      {"URL not UTF-8 ignored", Snss().nav(1, 0, "https://\xff/").bytes, {}},
      {"too small commands ignored",
       Snss()
           .command(6, std::string(15, '\0'))
           .command(7, std::string(7, '\1'))
           .command(16, "abc")
           .nav(1, 0, "https://a/")
           .bytes,
       {"https://a/"}},
      {"cut in the middle of a command: tabs before it",
       [] {
         // Without its last byte the second command is shorter than its size field says, so
         // reading stops there and keeps the first tab.
         auto s = Snss().nav(1, 0, "https://a/").nav(2, 0, "https://b/").bytes;
         s.pop_back();
         return s;
       }(),
       {"https://a/"}},
      {"size 0 stops",
       Snss().nav(1, 0, "https://a/").bytes + std::string("\0\0", 2) +
           Snss().nav(2, 0, "https://b/").bytes.substr(8),
       {"https://a/"}},
      {"a lone byte after the last command",
       Snss().nav(1, 0, "https://a/").bytes + "x",
       {"https://a/"}},
      {"wrong signature", "SNSX" + Snss().nav(1, 0, "https://a/").bytes.substr(4), {}},
      {"too short", "SNSS", {}},
      {"header only", Snss().bytes, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(read_snss_tabs(c.bytes), c.want) << c.name;
}

std::filesystem::path chrome_profile(const ImportFixture& f) {
  // This must be the folder the reader works out for "chrome". Files put elsewhere would not be
  // found, and the import would succeed with nothing in it.
  return f.home() / ".config" / "google-chrome" / "Default";
}

void put_history(const std::filesystem::path& path, const std::string& rows) {
  // `rows` is appended as it stands, so it must be complete SQL. SQLite's INTEGER columns still
  // accept text such as 'x3' and fractions such as 1.5, which lets a test store values of the
  // wrong type.
  testing::sqlite_script(path,
                         "CREATE TABLE urls(id INTEGER PRIMARY KEY, url LONGVARCHAR, title "
                         "LONGVARCHAR, visit_count INTEGER, last_visit_time INTEGER, hidden "
                         "INTEGER);" +
                             rows);
}

TEST(ChromiumReader, ConvertsHistoryRows) {
  ImportFixture f;
  const auto profile = chrome_profile(f);
  // Times are microseconds since 1601, and 11644473600000000 is the start of 1970.
  put_history(profile / "History",
              "INSERT INTO urls(url,title,visit_count,last_visit_time,hidden) VALUES"
              "('https://epoch/', 'E', 1, 11644473600000000, 0),"
              "('https://null-title/', NULL, 4294967298, 11644473601999999, 0),"
              "('http://before-epoch/', 'B', 2, 11644473599999500, 0),"
              "('ftp://dropped/', 'F', 1, 11644473602000000, 0),"
              "('htt', 'short', 1, 11644473602000000, 0),"
              "('https://hidden/', 'H', 1, 11644473603000000, 1),"
              "('https://text-count/', 'T', 'x3', 11644473604000000, 0),"
              "('https://real-time/', 'R', 3, 1.5, 0),"
              "(NULL, 'no url', 1, 11644473605000000, 0),"
              "('HTTPS://UPPER/', 'U', 1, 11644473606000000, 0);");
  auto result = import_chromium("chrome", f.roots());
  ASSERT_TRUE(result) << result.error();
  // Newest comes first, in milliseconds since 1970 rounded down: 1999999 microseconds give 1999,
  // and 500 microseconds before 1970 give -1, not 0. The count 4294967298 is 2^32 + 2 and comes
  // out as 2. A NULL title becomes empty. Rows are dropped when hidden, without a URL, with a
  // count or time that is not an integer, or without a lower-case http or https address.
  const std::vector<Visit> want = {
      {"https://null-title/", "", 1999, 2},
      {"https://epoch/", "E", 0, 1},
      {"http://before-epoch/", "B", -1, 2},
  };
  EXPECT_EQ(result->history, want);
  EXPECT_EQ(result->source, "chrome");
  EXPECT_FALSE(result->note);
  EXPECT_TRUE(f.leftovers().empty());
}

TEST(ChromiumReader, EachPartFailsOnItsOwnTerms) {
  struct Case {
    const char* name;
    // The table is built before any fixture exists, so the files are made by a function that gets
    // the fixture later.
    std::function<void(const ImportFixture&)> setup;
    std::optional<std::string> error;  // a prefix of the expected error
    std::size_t bookmarks = 0;
    std::size_t history = 0;
    std::size_t tabs = 0;
  };
  const std::string bookmarks =
      R"J({"roots":{"other":{"type":"folder","name":"O","children":[{"type":"url","name":"a","url":"https://a/"}]}}})J";
  const Case cases[] = {
      {"no profile folder: empty success", [](const ImportFixture&) {}},
      {"bookmarks only",
       [&](const ImportFixture& f) { put_file(chrome_profile(f) / "Bookmarks", bookmarks); },
       {},
       1},
      {"bad bookmarks, good session",
       [](const ImportFixture& f) {
         // Broken bookmarks are passed over and the session is still read, unlike a broken
         // History, which fails the import.
         put_file(chrome_profile(f) / "Bookmarks", "{");
         put_file(chrome_profile(f) / "Sessions" / "Session_1",
                  Snss().nav(1, 0, "https://t/").bytes);
       },
       {},
       0,
       0,
       1},
      {"History that is not a database ends the import",
       [&](const ImportFixture& f) {
         // Good bookmarks are put in place first, to show that the History error ends the import
         // even so.
         put_file(chrome_profile(f) / "Bookmarks", bookmarks);
         put_file(chrome_profile(f) / "History", std::string(2048, 'z'));
       },
       "file is not a database"},
      {"History without the urls table ends the import",
       [](const ImportFixture& f) {
         // This is a valid database, so the failure comes from the query and not from opening the
         // file.
         testing::sqlite_script(chrome_profile(f) / "History", "CREATE TABLE x(a);");
       },
       "no such table: urls"},
      {"History that cannot be copied ends the import",
       [](const ImportFixture& f) {
         // A folder in place of the file makes the copy fail, and the error then starts with its
         // path.
         std::filesystem::create_directories(chrome_profile(f) / "History");
       },
       "@History: "},
  };
  for (const Case& c : cases) {
    ImportFixture f;
    c.setup(f);
    auto result = import_chromium("chrome", f.roots());
    if (c.error) {
      // The assertion ends the test on failure, which keeps the next lines from reading an error
      // that is not there.
      ASSERT_FALSE(result) << c.name;
      std::string want = *c.error;
      // "@" stands for the profile folder, which each case makes anew.
      if (want.starts_with("@")) want = (chrome_profile(f) / want.substr(1)).string();
      EXPECT_TRUE(result.error().starts_with(want)) << c.name << ": " << result.error();
    } else {
      ASSERT_TRUE(result) << c.name << ": " << result.error();
      EXPECT_EQ(result->bookmarks.size(), c.bookmarks) << c.name;
      EXPECT_EQ(result->history.size(), c.history) << c.name;
      EXPECT_EQ(result->tabs.size(), c.tabs) << c.name;
    }
    // Checked after failed imports as well, since an early exit must also clear away its working
    // files.
    EXPECT_TRUE(f.leftovers().empty()) << c.name;
  }
}

TEST(ChromiumReader, ReadsTheSessionFileWhoseNameSortsLast) {
  ImportFixture f;
  const auto sessions = chrome_profile(f) / "Sessions";
  // The names decide, not the file times. "Tabs_" and "session_9" both sort after "Session_" in
  // byte order, so they would win if the prefix were not matched with its case.
  put_file(sessions / "Session_13300000000000001", Snss().nav(1, 0, "https://older/").bytes);
  put_file(sessions / "Session_13300000000000002", Snss().nav(1, 0, "https://newest/").bytes);
  put_file(sessions / "Tabs_13300000000000009", Snss().nav(1, 0, "https://tabs-file/").bytes);
  put_file(sessions / "session_9", Snss().nav(1, 0, "https://lower-case/").bytes);
  auto result = import_chromium("chrome", f.roots());
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->tabs, std::vector<std::string>{"https://newest/"});
}

TEST(ChromiumReader, ProfileFoldersFollowTheConfigurationFolder) {
  // These folders need not exist, as only the naming is tested. A browser id in another case, an
  // id of another family, or empty home and configuration roots give no path.
  const ImportRoots roots{"/h", "/cfg", "/tmp"};
  EXPECT_EQ(chromium_profile_dir("chrome", roots), "/cfg/google-chrome/Default");
  EXPECT_EQ(chromium_profile_dir("edge", roots), "/cfg/microsoft-edge/Default");
  EXPECT_EQ(chromium_profile_dir("brave", roots), "/cfg/BraveSoftware/Brave-Browser/Default");
  EXPECT_FALSE(chromium_profile_dir("Chrome", roots));
  EXPECT_FALSE(chromium_profile_dir("firefox", roots));
  EXPECT_FALSE(chromium_profile_dir("chrome", ImportRoots{{}, {}, "/tmp"}));
}

// A Flatpak or Snap install keeps its profile under the home folder; of several installs the
// one used last is read.
TEST(ChromiumReader, PackagedInstallsAreReadToo) {
  ImportFixture f;
  const std::string bookmarks =
      R"J({"roots":{"other":{"type":"folder","name":"O","children":[{"type":"url","name":"a","url":"https://a/"}]}}})J";
  const auto native = f.home() / ".config/BraveSoftware/Brave-Browser/Default";
  const auto snap = f.home() / "snap/brave/current/.config/BraveSoftware/Brave-Browser/Default";
  const auto flatpak =
      f.home() / ".var/app/com.brave.Browser/config/BraveSoftware/Brave-Browser/Default";
  for (const auto& profile : {native, snap, flatpak}) put_file(profile / "Bookmarks", "{}");
  // Only this copy holds a link, so the count of 1 further down proves which profile was read.
  put_file(snap / "Bookmarks", bookmarks);
  const auto now = std::filesystem::file_time_type::clock::now();
  // Setting the other two back by 300 and 200 seconds makes the snap profile the newest, without
  // relying on how finely the file system records times.
  std::filesystem::last_write_time(native / "Bookmarks", now - std::chrono::seconds(300));
  std::filesystem::last_write_time(flatpak / "Bookmarks", now - std::chrono::seconds(200));
  EXPECT_EQ(chromium_profile_dir("brave", f.roots()), snap);
  auto result = import_chromium("brave", f.roots());
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->bookmarks.size(), 1u);
  // Without any profile the configuration folder's is named, as before.
  ImportFixture empty;
  EXPECT_EQ(chromium_profile_dir("brave", empty.roots()),
            empty.home() / ".config/BraveSoftware/Brave-Browser/Default");
}

}  // namespace
}  // namespace qm::browser
