/*
 * Checks how a browser record is filled from its folder and written back to it. Apart from the
 * path check at the top, the tests build a BrowserFixture with a temporary folder, put raw JSON or
 * a blocking file there where needed, make a Browser from the fixture's environment and call
 * load_browser_files before they look at members or save. Each save function writes the current
 * value of one member to one file. The results are compared both in memory, through lock() or
 * copy(), and on disk.
 */
#include "browser/storage/browser_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "browser/bookmarks/default_tree.h"
#include "browser/storage/record_json.h"
#include "browser_fixture.h"

namespace qm::browser {
namespace {

using testing::BrowserFixture;
using testing::kServiceOrigin;

TEST(BrowserFiles, BrowserDir) {
  config::AppFolders folders{"/c", "/d/com.quillmark.desktop", "/d/com.quillmark.desktop"};
  // The result comes from the second or third folder, which are equal here, and not from "/c".
  EXPECT_EQ(browser_dir(folders), "/d/com.quillmark.desktop/browser");
  EXPECT_EQ(browser_dir(std::nullopt), std::filesystem::temp_directory_path() / "browser");
}

TEST(BrowserFiles, NoFolderGivesDefaultsAndWritesNothing) {
  BrowserFixture f;
  Browser b(f.env());
  load_browser_files(b);
  // Missing files are no error: the members take their defaults in memory, and loading does not
  // create the folder.
  EXPECT_EQ(b.settings.copy(), default_settings());
  EXPECT_TRUE(b.sites.lock()->empty());
  EXPECT_EQ(b.bookmarks.copy(), default_bookmark_tree(kServiceOrigin));
  EXPECT_TRUE(b.downloads.lock()->empty());
  EXPECT_TRUE(b.history.lock()->empty());
  EXPECT_FALSE(std::filesystem::exists(f.dir.path() / "browser"));
}

// Each file read on its own: a bad one gives its default, stays on disk, and only the next save
// of its member replaces it.
TEST(BrowserFiles, BadFilesGiveDefaultsAndStayUntilTheirSave) {
  // The bytes are bad in different ways: text after the closing brace, a field of the wrong type,
  // a wrong shape, an empty bookmark list, missing fields. One bad field spoils the whole file:
  // "language":"hi" next to a bad "suggest" is dropped too, since the settings must equal the
  // defaults.
  struct Case {
    std::string file;
    std::string bytes;
    void (*save)(Browser&);
  } cases[] = {
      {"settings.json", R"({"language":"hi"}x)", save_settings},
      {"settings.json", R"({"suggest":"yes","language":"hi"})", save_settings},
      {"sites.json", R"({"a.test":{"perms":[]}})", save_sites},
      {"bookmarks.json", "[]", save_bookmarks},
      {"bookmarks.json", R"([{"id":"x"}])", save_bookmarks},
      {"downloads.json", R"([{"id":"1"}])", save_downloads},
  };
  for (const Case& c : cases) {
    BrowserFixture f;
    f.put(c.file, c.bytes);
    Browser b(f.env());
    load_browser_files(b);
    EXPECT_EQ(b.settings.copy(), default_settings()) << c.bytes;
    EXPECT_TRUE(b.sites.lock()->empty()) << c.bytes;
    EXPECT_EQ(b.bookmarks.copy(), default_bookmark_tree(kServiceOrigin)) << c.bytes;
    EXPECT_TRUE(b.downloads.lock()->empty()) << c.bytes;
    // Compared before the save, to show that loading did not rewrite the file.
    EXPECT_EQ(f.text(c.file), c.bytes);
    c.save(b);
    EXPECT_NE(f.text(c.file), c.bytes);
  }
}

TEST(BrowserFiles, GoodFilesLoad) {
  BrowserFixture f;
  f.put("settings.json", R"({"language":"ne"})");
  f.put("sites.json", R"({"a.test":{"shields":"off"}})");
  f.put("bookmarks.json", R"([{"id":"x","title":"X","children":[]}])");
  const std::string downloads =
      R"([{"id":"1","url":"u","path":"p","name":"n","started":1,"state":"progress","bytes":5},)"
      R"({"id":"2","url":"u","path":"p","name":"n","started":1,"state":"done","bytes":5},)"
      R"({"id":"3","url":"u","path":"p","name":"n","started":1,"state":"failed","bytes":5}])";
  // The three entries differ only in id and state, so the "progress" that turns into "failed"
  // below is due to the state alone.
  f.put("downloads.json", downloads);
  Browser b(f.env());
  load_browser_files(b);
  EXPECT_EQ(b.settings.lock()->language, "ne");
  EXPECT_EQ(b.sites.lock()->at("a.test").shields, "off");
  // A single folder is taken as it is, without "bar" or "other".
  ASSERT_EQ(b.bookmarks.lock()->size(), 1u);
  EXPECT_EQ(b.bookmarks.lock()->front().id, "x");
  std::vector<std::string> states;
  for (const Download& d : b.downloads.copy()) states.push_back(d.state);
  // A download cannot survive a restart; the change reaches disk with the next save only.
  EXPECT_EQ(states, (std::vector<std::string>{"failed", "done", "failed"}));
  EXPECT_EQ(f.text("downloads.json"), downloads);
}

TEST(BrowserFiles, WritersCreateTheFolderAndWriteTheMember) {
  BrowserFixture f;
  Browser b(f.env());
  load_browser_files(b);
  // The guard from lock() is a temporary that ends with the statement, so no member is still
  // locked when the saves run.
  b.settings.lock()->search = "bing";
  (*b.sites.lock())["a.test"].cookies = "all";
  b.downloads.lock()->push_back({"1", "u", "p", "n", 1, "done", 2, 3, false});
  b.downloads.lock()->push_back({"2", "u", "p", "n", 1, "progress", 2, 3, true});
  save_settings(b);
  save_sites(b);
  save_bookmarks(b);
  save_downloads(b);
  EXPECT_EQ(f.text("settings.json"), settings_file_text(b.settings.copy()));
  EXPECT_EQ(f.text("sites.json"), sites_file_text(b.sites.copy()));
  EXPECT_EQ(f.text("bookmarks.json"), bookmarks_file_text(default_bookmark_tree(kServiceOrigin)));
  // Only the first download is expected in the file; the second, still in progress, is left out.
  EXPECT_EQ(f.text("downloads.json"), downloads_file_text({b.downloads.lock()->front()}));
}

TEST(BrowserFiles, WriteFailuresAreIgnored) {
  BrowserFixture f;
  // The folder's place is taken by a file: neither the folder nor the files can be made.
  std::ofstream(f.dir.path() / "browser") << "x";
  Browser b(f.env());
  load_browser_files(b);
  b.settings.lock()->search = "bing";
  save_settings(b);
  save_bookmarks(b);
  // A failed save throws nothing and does not roll the member back.
  EXPECT_EQ(b.settings.lock()->search, "bing");
  EXPECT_EQ(qm::testing::read_file(f.dir.path() / "browser"), "x");
}

// Writers of one file queue behind each other, so the newest copy always lands last.
TEST(BrowserFiles, ConcurrentSavesLeaveTheNewestCopy) {
  BrowserFixture f;
  Browser b(f.env());
  load_browser_files(b);
  std::vector<std::thread> writers;
  for (int i = 0; i < 8; ++i) {
    writers.emplace_back([&b, i] {
      for (int round = 0; round < 20; ++round) {
        // The values of the threads never overlap, as round stays below 100: thread 7 ends with
        // 719. Setting and saving are two steps, so another thread may change the member in
        // between. A save that copied the member before its turn at the file could put an old
        // value down last.
        b.settings.lock()->stats_ads = std::uint64_t(i * 100 + round);
        save_settings(b);
      }
    });
  }
  for (auto& w : writers) w.join();
  EXPECT_EQ(read_settings(f.text("settings.json")), b.settings.copy());
}

}  // namespace
}  // namespace qm::browser
