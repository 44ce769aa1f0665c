/*
 * Runs apply_import against a fixture browser and checks what it leaves behind: the bookmark tree,
 * the history list, the batches of tabs handed to the open callback and the returned summary. The
 * bookmark and history cases seed the browser's state first, pass in an import result, then read
 * the state back through a copy. Bookmark trees are compared as text made by shape(), so a case
 * can give its whole expected tree in one string. The last checks pin the JSON form of the
 * summary.
 */
#include "browser/pageops/apply_import.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "browser/bookmarks/bookmark_walks.h"
#include "pages_fixture.h"

namespace qm::browser::testing {
namespace {

// The tree as "title[children]" text, links as their title.
std::string shape(const std::vector<Bookmark>& nodes) {
  std::string out;
  for (const Bookmark& n : nodes) {
    if (!out.empty()) out += " ";
    out += n.title;
    // An empty folder still prints its brackets, so "A[]" is a folder without children and "A" is
    // a link.
    if (n.children) out += "[" + shape(*n.children) + "]";
  }
  return out;
}

// Records each call of the open callback as one batch, so a test can tell one call with three urls
// from three calls. The callback holds a pointer to this object, which therefore has to outlive
// it.
struct Opened {
  std::vector<std::vector<std::string>> calls;
  std::function<void(std::vector<std::string>)> fn() {
    return [this](std::vector<std::string> urls) { calls.push_back(std::move(urls)); };
  }
};

// A bookmark as the cases write it: its folders as one path.
struct Link {
  std::string folder, title, url;
};

// An import of the links, each path ("A/B") made of one folder per name, shared by the links
// below it, as the readers make them.
ImportResult imported(const std::string& source, const std::vector<Link>& links) {
  ImportResult result{source, {}, {}, {}, std::nullopt};
  std::map<std::string, std::uint32_t> made;
  for (const Link& link : links) {
    std::uint32_t folder = kNoImportFolder;
    std::string path;
    // The <= lets a trailing slash yield a last, empty component: "A/" has size 2, gives "A" at
    // start 0 and "" at start 2, and stops at 3. An empty path skips the loop, so its link keeps
    // kNoImportFolder.
    for (std::size_t start = 0; !link.folder.empty() && start <= link.folder.size();) {
      // find gives npos after the last slash; min turns that into the end of the path.
      const std::size_t cut = std::min(link.folder.find('/', start), link.folder.size());
      path += "/" + link.folder.substr(start, cut - start);
      // The key is the whole path so far, so equal names under different parents stay separate.
      // The value is the index the new folder is about to get, which is right only because the
      // push follows at once. Parents are pushed before their children.
      auto [it, added] = made.try_emplace(path, static_cast<std::uint32_t>(result.folders.size()));
      if (added) result.folders.push_back({folder, link.folder.substr(start, cut - start)});
      folder = it->second;
      start = cut + 1;
    }
    result.bookmarks.push_back({folder, link.title, link.url});
  }
  return result;
}

// The order matters: the tests reach "other" as roots[1].
std::vector<Bookmark> two_roots() {
  return {{"bar", "Bookmarks Bar", std::nullopt, std::vector<Bookmark>{}},
          {"other", "Other Bookmarks", std::nullopt, std::vector<Bookmark>{}}};
}

TEST(ApplyImport, BookmarksGoIntoOneFolderUnderOther) {
  struct Case {
    const char* name;
    std::string source;
    std::vector<Link> bookmarks;
    // Empty when nothing was imported, as then no "Imported from" folder is made either.
    std::string other;  // the shape of "other" afterwards
  };
  // In the case of empty components, imported() makes two separate records named A, because the
  // empty folders above them differ. The expected tree has a single A with both "one" and B in it,
  // so same-named folders are joined and the empty ones drop out.
  const Case cases[] = {
      {"nested paths",
       "chrome",
       {{"A/B", "one", "https://1/"}, {"A/B/C", "two", "https://2/"}},
       "Imported from Chrome[A[B[one C[two]]]]"},
      {"empty components make no folders",
       "firefox",
       {{"//A//", "one", "https://1/"}, {"/A/B/", "two", "https://2/"}, {"", "top", "https://t/"}},
       "Imported from Firefox[A[one B[two]] top]"},
      {"a bookmark file", "html", {{"", "one", "https://1/"}}, "Imported from HTML file[one]"},
      {"safari", "safari", {{"x", "one", "https://1/"}}, "Imported from Safari[x[one]]"},
      {"unknown source id", "opera", {{"", "one", "https://1/"}}, "Imported from HTML file[one]"},
      {"no bookmarks", "edge", {}, ""},
  };
  for (const Case& c : cases) {
    PagesFixture f;
    *f.browser->bookmarks.lock() = two_roots();
    Opened opened;
    ImportSummary s = apply_import(*f.browser, imported(c.source, c.bookmarks), true, opened.fn());
    EXPECT_EQ(s.bookmarks, c.bookmarks.size()) << c.name;
    auto roots = f.browser->bookmarks.copy();
    EXPECT_EQ(shape(*roots[1].children), c.other) << c.name;
    // The bookmarks file is written during the call, and only when the import brought bookmarks.
    EXPECT_EQ(std::filesystem::exists(f.files.file("bookmarks.json")), !c.bookmarks.empty())
        << c.name;
    for (const Bookmark* n : {&roots[1]}) {
      std::vector<std::pair<std::string, std::string>> links;
      flatten_bookmarks(*n->children, links);
      EXPECT_EQ(links.size(), c.bookmarks.size()) << c.name;
    }
  }
}

// The import folder needs "other" as its parent. When that root is gone it comes back after the
// bar, with the same id, so later lookups by id find it.
TEST(ApplyImport, MissingOtherRootIsMadeAgain) {
  PagesFixture f;
  auto roots = two_roots();
  roots.pop_back();
  *f.browser->bookmarks.lock() = roots;
  Opened opened;
  ImportSummary s =
      apply_import(*f.browser, imported("brave", {{"", "one", "https://1/"}}), false, opened.fn());
  EXPECT_EQ(s.bookmarks, 1u);
  EXPECT_EQ(shape(f.browser->bookmarks.copy()),
            "Bookmarks Bar[] Other Bookmarks[Imported from Brave[one]]");
  EXPECT_EQ(f.browser->bookmarks.copy()[1].id, "other");
}

// A second import is not merged into the first: the titles are equal, but the two folders have ids
// of their own.
TEST(ApplyImport, ImportingTwiceMakesTwoFolders) {
  PagesFixture f;
  *f.browser->bookmarks.lock() = two_roots();
  Opened opened;
  for (int i = 0; i < 2; ++i)
    (void)apply_import(*f.browser, imported("chrome", {{"", "one", "https://1/"}}), false,
                       opened.fn());
  auto roots = f.browser->bookmarks.copy();
  EXPECT_EQ(shape(*roots[1].children), "Imported from Chrome[one] Imported from Chrome[one]");
  EXPECT_NE((*roots[1].children)[0].id, (*roots[1].children)[1].id);
}

TEST(ApplyImport, HistoryMergesNewUrlsInTimeOrder) {
  struct Case {
    const char* name;
    std::vector<Visit> current, imported;
    std::vector<Visit> after;
  };
  // A url already in the history keeps its title, time and count, so 999 and 40 are ignored. An
  // imported count of 0 becomes 1. Only the current history is checked for known urls, which is
  // why two imported visits to the same url both stay.
  const Case cases[] = {
      {"known url skipped, new one placed by time",
       {visit("https://a/", "A", 100, 5), visit("https://c/", "C", 300, 1)},
       {visit("https://a/", "imported A", 999, 40), visit("https://b/", "B", 200, 0)},
       {visit("https://a/", "A", 100, 5), visit("https://b/", "B", 200, 1),
        visit("https://c/", "C", 300, 1)}},
      {"equal times: imported first",
       {visit("https://a/", "A", 100, 1)},
       {visit("https://b/", "B", 100, 3)},
       {visit("https://b/", "B", 100, 3), visit("https://a/", "A", 100, 1)}},
      {"a url imported twice is added twice",
       {},
       {visit("https://d/", "D1", 1, 1), visit("https://d/", "D2", 2, 1)},
       {visit("https://d/", "D1", 1, 1), visit("https://d/", "D2", 2, 1)}},
      {"negative times sort first",
       {visit("https://a/", "A", 0, 1)},
       {visit("https://old/", "O", -5, 1)},
       {visit("https://old/", "O", -5, 1), visit("https://a/", "A", 0, 1)}},
  };
  for (const Case& c : cases) {
    PagesFixture f;
    *f.browser->history.lock() = c.current;
    // Cleared first, so that the check below sees the flag set by apply_import.
    f.browser->history_dirty = false;
    Opened opened;
    ImportSummary s =
        apply_import(*f.browser, {"firefox", {}, c.imported, {}, {}}, true, opened.fn());
    // The summary counts the visits in the import, skipped ones included: the first case reports 2
    // and adds 1.
    EXPECT_EQ(s.history, c.imported.size()) << c.name;
    EXPECT_EQ(f.browser->history.copy(), c.after) << c.name;
    EXPECT_TRUE(f.browser->history_dirty) << c.name;
  }
}

TEST(ApplyImport, HistoryKeepsTheNewestEntriesWithinTheCap) {
  PagesFixture f;
  std::vector<Visit> current, imported;
  // 19,990 current and 50 imported visits make 20,040. The imported times, 0 to 49, all lie before
  // 1000, so the trimming falls on i0 to i39.
  for (int i = 0; i < 19'990; ++i)
    current.push_back(visit("https://c" + std::to_string(i) + "/", "", 1000 + i, 1));
  for (int i = 0; i < 50; ++i)
    imported.push_back(visit("https://i" + std::to_string(i) + "/", "", i, 1));
  *f.browser->history.lock() = current;
  Opened opened;
  (void)apply_import(*f.browser, {"chrome", {}, imported, {}, {}}, false, opened.fn());
  auto history = f.browser->history.copy();
  ASSERT_EQ(history.size(), kMaxHistoryEntries);
  EXPECT_EQ(history.front().url, "https://i40/");  // the 40 oldest went
  EXPECT_EQ(history.back().url, "https://c19989/");
}

// The tabs go to the callback in one call, and there is no call when the flag is off or the list
// is empty. The summary still counts the tabs that were not opened.
TEST(ApplyImport, TabsAndSummary) {
  struct Case {
    const char* name;
    std::vector<std::string> tabs;
    bool open;
    std::vector<std::vector<std::string>> opened;
  };
  const std::vector<std::string> three = {"https://1/", "https://2/", "https://3/"};
  const Case cases[] = {
      {"three tabs", three, true, {three}},
      {"flag off", three, false, {}},
      {"no tabs", {}, true, {}},
  };
  for (const Case& c : cases) {
    PagesFixture f;
    Opened opened;
    ImportSummary s = apply_import(*f.browser, {"safari", {}, {}, c.tabs, "Open Safari once"},
                                   c.open, opened.fn());
    EXPECT_EQ(s, (ImportSummary{"Safari", 0, 0, c.tabs.size(), "Open Safari once"})) << c.name;
    EXPECT_EQ(opened.calls, c.opened) << c.name;
    // One push to the window is expected even when the import changed no bookmarks or history.
    EXPECT_EQ(f.files.calls->pushes, std::vector<std::string>{"browser-1"}) << c.name;
  }
  // A missing note is written as null; the key is not left out.
  EXPECT_EQ(import_summary_json({"Chrome", 1, 2, 3, std::nullopt}),
            R"({"source":"Chrome","bookmarks":1,"history":2,"tabs":3,"note":null})");
  EXPECT_EQ(import_summary_json({"Safari", 0, 0, 0, "n"}),
            R"({"source":"Safari","bookmarks":0,"history":0,"tabs":0,"note":"n"})");
}

}  // namespace
}  // namespace qm::browser::testing
