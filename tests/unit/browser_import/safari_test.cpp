/*
 * Checks the Safari import from generated property lists and history databases. The helpers leaf
 * and list build a node tree, to_bytes serialises and frees it, and safari runs the bookmark
 * reader on the bytes and returns path-style bookmarks. The later tests write such files below a
 * fixture's home and call import_safari, which combines bookmarks, history and an optional note.
 * They fix which damage is tolerated: an unreadable part leaves its share empty, while a missing
 * Safari folder fails the import.
 */
#include <gtest/gtest.h>
#include <plist/plist.h>

#include <limits>

#include "browser/import/safari_reader.h"
#include "import_fixture.h"

namespace qm::browser {
namespace {

using testing::ImportFixture;
using testing::put_file;

// Property-list nodes, built with libplist; the tree is freed with its root.
plist_t leaf(const char* url, const char* title = nullptr) {
  plist_t d = plist_new_dict();
  plist_dict_set_item(d, "WebBookmarkType", plist_new_string("WebBookmarkTypeLeaf"));
  plist_dict_set_item(d, "URLString", plist_new_string(url));
  if (title) {
    plist_t uri = plist_new_dict();
    plist_dict_set_item(uri, "title", plist_new_string(title));
    plist_dict_set_item(d, "URIDictionary", uri);
  }
  return d;
}
// Takes over the children, so a node may be put into one list only and must not be freed by the
// caller. A null title leaves the key out, as for the root, which then adds no name to the paths.
plist_t list(const char* title, std::vector<plist_t> children) {
  plist_t d = plist_new_dict();
  plist_dict_set_item(d, "WebBookmarkType", plist_new_string("WebBookmarkTypeList"));
  if (title) plist_dict_set_item(d, "Title", plist_new_string(title));
  plist_t a = plist_new_array();
  for (plist_t c : children) plist_array_append_item(a, c);
  plist_dict_set_item(d, "Children", a);
  return d;
}

// Frees the tree after serialising it, so the caller must not use root again.
std::string to_bytes(plist_t root, bool binary) {
  char* data = nullptr;
  uint32_t length = 0;
  if (binary)
    plist_to_bin(root, &data, &length);
  else
    plist_to_xml(root, &data, &length);
  // The length is passed because a binary property list can contain zero bytes. The copy has to be
  // made before the library's buffer is freed.
  std::string out(data, length);
  binary ? plist_to_bin_free(data) : plist_to_xml_free(data);
  plist_free(root);
  return out;
}

// The bookmarks with their paths; none when the bytes are refused.
std::optional<std::vector<testing::PathBookmark>> safari(const std::string& bytes) {
  ImportResult result;
  // Refused bytes give nullopt, and a readable list without bookmarks gives an empty vector; the
  // tests rely on the difference.
  if (!read_safari_bookmarks(bytes, result)) return std::nullopt;
  return testing::with_paths(result);
}

TEST(SafariBookmarks, WalksBinaryAndXmlPropertyLists) {
  using B = testing::PathBookmark;
  struct Case {
    const char* name;
    // A function rather than a finished tree, since to_bytes consumes its tree and each case needs
    // one for the binary and one for the XML form.
    std::function<plist_t()> tree;
    std::vector<B> want;
  };
  // The names BookmarksBar and BookmarksMenu come out with a space, and the reading list is left
  // out with everything in it. In the second case one of six children survives: the others have a
  // scheme other than http or https, an unsuitable or missing type, or are not dictionaries.
  const Case cases[] = {
      {"bar, menu and reading list",
       [] {
         return list(nullptr, {list("BookmarksBar", {leaf("https://a/", "A")}),
                               list("BookmarksMenu", {list("Inner", {leaf("http://b/")})}),
                               list("com.apple.ReadingList", {leaf("https://later/", "L")})});
       },
       {{"Bookmarks Bar", "A", "https://a/"}, {"Bookmarks Menu/Inner", "http://b/", "http://b/"}}},
      {"non-http leaves and odd nodes ignored",
       [] {
         plist_t odd = plist_new_dict();
         plist_dict_set_item(odd, "WebBookmarkType", plist_new_string("WebBookmarkTypeProxy"));
         plist_t no_type = plist_new_dict();
         plist_dict_set_item(no_type, "URLString", plist_new_string("https://untyped/"));
         plist_t uri_not_dict = leaf("https://u/");
         // Puts a string where a dictionary is expected. The bookmark is still kept, with its URL
         // as title.
         plist_dict_set_item(uri_not_dict, "URIDictionary", plist_new_string("t"));
         return list("Top", {leaf("javascript:void(0)", "js"), leaf("ftp://f/"), odd, no_type,
                             plist_new_string("x"), uri_not_dict});
       },
       {{"Top", "https://u/", "https://u/"}}},
  };
  for (const Case& c : cases) {
    for (bool binary : {true, false}) {
      auto got = safari(to_bytes(c.tree(), binary));
      ASSERT_TRUE(got) << c.name;
      EXPECT_EQ(*got, c.want) << c.name << (binary ? " (binary)" : " (XML)");
    }
  }
  EXPECT_FALSE(safari("not a property list"));
  EXPECT_FALSE(safari(""));
}

TEST(SafariBookmarks, StopsAtTheFolderDepthLimit) {
  // Wraps one leaf in the given number of lists, so two levels give f/f with the leaf inside.
  auto nested = [](int levels) {
    plist_t node = leaf("https://deep/");
    for (int i = 0; i < levels; ++i) node = list("f", {node});
    return to_bytes(node, true);
  };
  // The leaf is kept inside 256 lists and dropped inside 257. The deeper input is not refused: it
  // still gives a result, just without the leaf.
  EXPECT_EQ(safari(nested(256))->size(), 1u);
  EXPECT_TRUE(safari(nested(257))->empty());
}

std::filesystem::path safari_dir(const ImportFixture& f) {
  return f.home() / "Library" / "Safari";
}

TEST(SafariReader, ConvertsHistoryTimesWithSaturation) {
  ImportFixture f;
  // A readable but empty bookmark file, so that no access note is raised and the test is about
  // history alone.
  put_file(safari_dir(f) / "Bookmarks.plist", to_bytes(list(nullptr, {}), true));
  testing::sqlite_script(
      safari_dir(f) / "History.db",
      "CREATE TABLE history_items(id INTEGER PRIMARY KEY, url TEXT, visit_count INTEGER);"
      "CREATE TABLE history_visits(id INTEGER PRIMARY KEY, history_item INTEGER, title TEXT, "
      "visit_time REAL);"
      "INSERT INTO history_items VALUES (1,'https://zero/',1),(2,'https://late/',4294967297),"
      "(3,'ftp://any-scheme/',2),(4,'https://huge/',1),(5,'https://tiny/',1),(6,'https://no-visit/"
      "',1),"
      "(7,'https://int-count/','x');"
      "INSERT INTO history_visits(history_item,title,visit_time) VALUES"
      "(1,NULL,0),(2,'old',10.5),(2,'new',20.0015),(3,'F',5),(4,'H',1e300),(5,'T',-1e300),"
      "(7,'I',1);");
  auto result = import_safari(f.roots());
  ASSERT_TRUE(result) << result.error();
  // The milliseconds from the start of 1970 to the start of 2001, UTC. Visit times count seconds
  // from the latter, so a stored 0 becomes exactly this value.
  constexpr std::int64_t kEpoch = 978307200000;
  // Newest first, one entry per item with its latest visit: 20.0015 s gives 20001 ms, the fraction
  // being dropped, and the title "new". 1e300 stops at the largest value even after the epoch is
  // added, and -1e300 at the smallest before it is added. The count 4294967297, which is 2^32 + 1,
  // comes out as 1, and a NULL title as empty text. The item without a visit and the one whose
  // count is text are missing.
  const std::vector<Visit> want = {
      {"https://huge/", "H", std::numeric_limits<std::int64_t>::max(), 1},
      {"https://late/", "new", kEpoch + 20001, 1},
      {"ftp://any-scheme/", "F", kEpoch + 5000, 2},
      {"https://zero/", "", kEpoch, 1},
      {"https://tiny/", "T", std::numeric_limits<std::int64_t>::min() + kEpoch, 1},
  };
  EXPECT_EQ(result->history, want);
  EXPECT_EQ(result->source, "safari");
  EXPECT_FALSE(result->note);
  EXPECT_TRUE(result->tabs.empty());
  EXPECT_TRUE(f.leftovers().empty());
}

TEST(SafariReader, UnreadablePartsGiveTheNoteOrNoHistory) {
  struct Case {
    const char* name;
    std::function<void(const ImportFixture&)> setup;
    bool note;
    std::size_t bookmarks;
  };
  // The note is tied to the bookmarks: it appears when they are missing or damaged, and not when
  // the history alone cannot be read. The last case has a valid database without the two history
  // tables, and its bookmark is still imported.
  const Case cases[] = {
      {"empty Safari folder",
       [](const ImportFixture& f) { std::filesystem::create_directories(safari_dir(f)); }, true, 0},
      {"damaged property list, damaged history",
       [](const ImportFixture& f) {
         put_file(safari_dir(f) / "Bookmarks.plist", "bplist00 broken");
         put_file(safari_dir(f) / "History.db", std::string(512, 'h'));
       },
       true, 0},
      {"readable bookmarks, history without its tables",
       [](const ImportFixture& f) {
         put_file(safari_dir(f) / "Bookmarks.plist",
                  to_bytes(list(nullptr, {leaf("https://a/", "A")}), false));
         testing::sqlite_script(safari_dir(f) / "History.db", "CREATE TABLE other(a);");
       },
       false, 1},
  };
  for (const Case& c : cases) {
    ImportFixture f;
    c.setup(f);
    auto result = import_safari(f.roots());
    // Damage inside an existing Safari folder must not turn the whole import into an error.
    ASSERT_TRUE(result) << c.name << ": " << result.error();
    EXPECT_EQ(result->note.has_value(), c.note) << c.name;
    if (c.note) {
      EXPECT_EQ(*result->note, kSafariAccessNote) << c.name;
    }
    EXPECT_EQ(result->bookmarks.size(), c.bookmarks) << c.name;
    EXPECT_TRUE(result->history.empty()) << c.name;
    EXPECT_TRUE(f.leftovers().empty()) << c.name;
  }
}

// The note names the program and the way out that works on this system.
TEST(SafariReader, WithoutASafariFolderThereIsNothingToRead) {
  // The fixture creates the home folder but no Library/Safari below it, which is a failure and not
  // an empty result with a note.
  ImportFixture f;
  auto result = import_safari(f.roots());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "not found");
  // With an empty home path there is no place to look, so the import fails as well.
  EXPECT_FALSE(import_safari(ImportRoots{{}, {}, f.temp()}));
  // Two words are looked for rather than the full text, so the rest of the wording can change
  // without breaking this test.
  const std::string note = kSafariAccessNote;
  EXPECT_NE(note.find("Quillmark"), std::string::npos);
  EXPECT_NE(note.find("Export"), std::string::npos);
}

}  // namespace
}  // namespace qm::browser
