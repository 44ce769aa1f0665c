/*
 * Sends history, top site and bookmark ops through the fixture, as a page would, and compares the
 * answer with the state left in the browser and on disk. Each case starts from a fresh fixture
 * whose history or bookmarks are seeded directly, so cases do not affect one another.
 * query_history and top_sites are also called as plain functions. Many refused or pointless
 * requests still answer null, so those tests read the state afterwards to learn what happened.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <limits>

#include "browser/pageops/history_query.h"
#include "browser/storage/record_json.h"
#include "pages_fixture.h"

namespace qm::browser::testing {
namespace {

// Times rise with the index, so the newest visit is the last one, and a newest-first answer starts
// with the highest number.
std::vector<Visit> numbered_visits(int n) {
  std::vector<Visit> out;
  for (int i = 0; i < n; ++i)
    out.push_back(visit("https://s" + std::to_string(i) + ".test/", "T", i, 1));
  return out;
}

TEST(HistoryOps, SearchAndLimit) {
  struct Case {
    const char* name;
    Json args;
    std::size_t count;
    std::string first;
  };
  // Without a usable limit the answer holds 200 visits; negative, fractional and text limits count
  // as unusable. Limits above 2000 are cut to 2000, including one too big for a signed 64-bit
  // number. "S12" matches s12, s120 to s129 and s1200 to s1299, which is 1 + 10 + 100 = 111, with
  // s1299 the newest.
  const Case cases[] = {
      {"no args", nullptr, 200, "https://s2999.test/"},
      {"limit 5", {{"limit", 5}}, 5, "https://s2999.test/"},
      {"limit 0", {{"limit", 0}}, 0, ""},
      {"limit -1", {{"limit", -1}}, 200, "https://s2999.test/"},
      {"limit 5.5", {{"limit", 5.5}}, 200, "https://s2999.test/"},
      {"limit text", {{"limit", "5"}}, 200, "https://s2999.test/"},
      {"limit 100000", {{"limit", 100000}}, 2000, "https://s2999.test/"},
      {"limit above i64",
       {{"limit", std::numeric_limits<std::uint64_t>::max()}},
       2000,
       "https://s2999.test/"},
      {"q in capitals", {{"q", "S12"}}, 111, "https://s1299.test/"},
      {"q in the title", {{"q", "special"}}, 1, "https://s7.test/"},
      {"q not found", {{"q", "nothing"}}, 0, ""},
  };
  for (const Case& c : cases) {
    PagesFixture f;
    std::vector<Visit> visits = numbered_visits(3000);
    visits[7].title = "A SPECIAL page";
    *f.browser->history.lock() = visits;
    Json answer = f.value(f.call("history", c.args));
    EXPECT_EQ(answer.size(), c.count) << c.name;
    // The empty answers have no first element to look at.
    if (!answer.empty()) {
      EXPECT_EQ(answer[0]["url"], c.first) << c.name;
    }
  }
}

// Letters beyond ASCII fold as in the address bar's suggestions, in the query and in the visit.
TEST(HistoryQuery, FoldsUnicodeCase) {
  // The capital İ folds to i plus a combining dot, which is how the query spells it. The url of
  // d.test holds its accents percent-encoded and is matched in that form, so "été" finds only the
  // visit with that title.
  const std::vector<Visit> visits = {
      visit("https://a.test/", "Ärger im Büro", 1, 1),
      visit("https://b.test/", "ΣΟΦΙΑ", 2, 1),
      visit("https://c.test/", "İstanbul", 3, 1),
      visit("https://d.test/%C3%A9t%C3%A9", "plain", 4, 1),
      visit("https://xn--e.test/", "Été", 5, 1),
  };
  struct Case {
    const char* query;
    std::vector<std::string> urls;
  } cases[] = {
      {"ärger", {"https://a.test/"}},
      {"ÄRGER", {"https://a.test/"}},
      {"BÜRO", {"https://a.test/"}},
      {"σοφια", {"https://b.test/"}},
      {"i̇stanbul", {"https://c.test/"}},
      {"ÉTÉ", {"https://xn--e.test/"}},
      {"été", {"https://xn--e.test/"}},
      {"plain", {"https://d.test/%C3%A9t%C3%A9"}},
      {"xyz", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    std::vector<std::string> urls;
    for (const Visit& v : query_history(visits, c.query, 10)) urls.push_back(v.url);
    EXPECT_EQ(urls, c.urls);
  }
}

TEST(HistoryOps, DeleteAndClear) {
  struct Case {
    const char* name;
    std::string op;
    Json args;
    std::vector<std::string> left;
    bool written_at_once;
  };
  // Deleting compares urls exactly: both visits to a.com go, at 100 and 400, while A.com stays.
  // Clearing removes visits at or after "since", so 200 leaves only the one at 100. A text value,
  // or one too big for a signed 64-bit number, clears everything.
  const Case cases[] = {
      {"delete exact url",
       "history_delete",
       {{"url", "https://a.com/"}},
       {"https://A.com/", "https://b.com/"},
       false},
      {"delete unknown",
       "history_delete",
       {{"url", "https://c.com/"}},
       {"https://a.com/", "https://A.com/", "https://b.com/", "https://a.com/"},
       false},
      {"clear all", "history_clear", {{"since", 0}}, {}, true},
      {"clear no args", "history_clear", nullptr, {}, true},
      {"clear since 200", "history_clear", {{"since", 200}}, {"https://a.com/"}, true},
      {"clear since text", "history_clear", {{"since", "200"}}, {}, true},
      {"clear since above i64",
       "history_clear",
       {{"since", std::numeric_limits<std::uint64_t>::max()}},
       {},
       true},
  };
  for (const Case& c : cases) {
    PagesFixture f;
    *f.browser->history.lock() = {
        visit("https://a.com/", "", 100, 1), visit("https://A.com/", "", 200, 1),
        visit("https://b.com/", "", 300, 1), visit("https://a.com/", "", 400, 1)};
    EXPECT_EQ(f.call(c.op, c.args), core::Answer::null()) << c.name;
    std::vector<std::string> left;
    for (const Visit& v : *f.browser->history.lock()) left.push_back(v.url);
    EXPECT_EQ(left, c.left) << c.name;
    // Set even when the delete matched nothing, and still set after a clear that has already
    // written the file.
    EXPECT_TRUE(f.browser->history_dirty) << c.name;
    EXPECT_EQ(std::filesystem::exists(f.files.file("history.bin")), c.written_at_once) << c.name;
  }
}

TEST(TopSites, CountsSitesAcrossWwwAndKeepsTiesInVisitOrder) {
  struct Case {
    const char* name;
    std::vector<Visit> visits;
    std::vector<TopSite> top;
  };
  const std::uint32_t max = std::numeric_limits<std::uint32_t>::max();
  std::vector<Visit> nine;
  // Site i has count i, so the ranking runs from s9 down and s1 is the one that falls outside the
  // eight places.
  for (int i = 1; i <= 9; ++i)
    nine.push_back(visit("https://s" + std::to_string(i) + ".test/", "", i, i));
  std::vector<TopSite> eight;
  for (int i = 9; i >= 2; --i)
    eight.push_back(
        {"s" + std::to_string(i) + ".test", "https://s" + std::to_string(i) + ".test/", ""});
  const Case cases[] = {
      {"www and bare host",
       {visit("https://www.ex.com/a?x=1", "First", 1, 3), visit("https://ex.com/b", "Second", 2, 2),
        visit("http://other.com:8080/p", "O", 3, 4)},
       {{"ex.com", "https://ex.com/", "First"}, {"other.com", "http://other.com/", "O"}}},
      {"ties keep the order of first visits",
       {visit("https://b.com/", "B", 1, 2), visit("https://a.com/", "A", 2, 2),
        visit("https://c.com/", "C", 3, 2)},
       {{"b.com", "https://b.com/", "B"},
        {"a.com", "https://a.com/", "A"},
        {"c.com", "https://c.com/", "C"}}},
      {"no host", {visit("about:blank", "", 1, 9), visit("file:///x", "", 2, 9)}, {}},
      {"counts saturate",
       {visit("https://big.com/", "", 1, max), visit("https://big.com/x", "", 2, max),
        visit("https://small.com/", "", 3, max - 1)},
       {{"big.com", "https://big.com/", ""}, {"small.com", "https://small.com/", ""}}},
      {"nine sites", nine, eight},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(top_sites(c.visits), c.top) << c.name;
    PagesFixture f;
    *f.browser->history.lock() = c.visits;
    EXPECT_EQ(f.value(f.call("top_sites")).size(), c.top.size()) << c.name;
  }
}

// The default tree with a nested folder: bar [d1..d4], other [f1 [f2 [l1]], l2].
std::vector<Bookmark> tree() {
  // What sets the two kinds apart is which optional is filled: a link has a url and no children, a
  // folder has children and no url.
  auto link = [](std::string id, std::string url) { return Bookmark{id, id, url, std::nullopt}; };
  auto folder = [](std::string id, std::vector<Bookmark> children) {
    return Bookmark{id, id, std::nullopt, std::move(children)};
  };
  return {folder("bar", {link("d1", "https://1/"), link("d2", "https://2/")}),
          folder("other", {folder("f1", {folder("f2", {link("l1", "https://l1/")})}),
                           link("l2", "https://l2/")})};
}

// The tree as "id[children]" text, for short expectations.
std::string shape(const std::vector<Bookmark>& nodes) {
  std::string out;
  for (const Bookmark& n : nodes) {
    if (!out.empty()) out += " ";
    out += n.id;
    if (n.children) out += "[" + shape(*n.children) + "]";
  }
  return out;
}

const std::string kTree = "bar[d1 d2] other[f1[f2[l1]] l2]";

TEST(BookmarkOps, Move) {
  struct Case {
    const char* name;
    Json args;
    std::string after;
  };
  // The index applies after the node has been taken out: d1 leaves [d2], and index 1 then puts it
  // behind d2. A bad index, a root, an unknown node or a target inside the moved folder changes
  // nothing. A target that is missing, unknown or a link elsewhere sends the node to the end of
  // "other".
  const Case cases[] = {
      {"to the end of a folder",
       {{"id", "d1"}, {"folder", "f2"}},
       "bar[d2] other[f1[f2[l1 d1]] l2]"},
      {"index 0",
       {{"id", "l2"}, {"folder", "bar"}, {"index", 0}},
       "bar[l2 d1 d2] other[f1[f2[l1]]]"},
      {"index 999 goes to the end",
       {{"id", "l2"}, {"folder", "bar"}, {"index", 999}},
       "bar[d1 d2 l2] other[f1[f2[l1]]]"},
      {"index within the folder it leaves",
       {{"id", "d1"}, {"folder", "bar"}, {"index", 1}},
       "bar[d2 d1] other[f1[f2[l1]] l2]"},
      {"negative index", {{"id", "l2"}, {"folder", "bar"}, {"index", -1}}, kTree},
      {"fractional index", {{"id", "l2"}, {"folder", "bar"}, {"index", 0.5}}, kTree},
      {"text index", {{"id", "l2"}, {"folder", "bar"}, {"index", "0"}}, kTree},
      {"into its own subfolder", {{"id", "f1"}, {"folder", "f2"}}, kTree},
      {"into a link of its own", {{"id", "f1"}, {"folder", "l1"}}, kTree},
      {"onto itself", {{"id", "f1"}, {"folder", "f1"}}, kTree},
      {"a root", {{"id", "bar"}, {"folder", "other"}}, kTree},
      {"unknown node", {{"id", "zz"}, {"folder", "bar"}}, kTree},
      {"target a link elsewhere",
       {{"id", "d1"}, {"folder", "l2"}},
       "bar[d2] other[f1[f2[l1]] l2 d1]"},
      {"unknown target", {{"id", "d1"}, {"folder", "nope"}}, "bar[d2] other[f1[f2[l1]] l2 d1]"},
      {"empty target", {{"id", "d1"}}, "bar[d2] other[f1[f2[l1]] l2 d1]"},
  };
  for (const Case& c : cases) {
    PagesFixture f;
    *f.browser->bookmarks.lock() = tree();
    EXPECT_EQ(f.call("bookmark_move", c.args), core::Answer::null()) << c.name;
    EXPECT_EQ(shape(*f.browser->bookmarks.lock()), c.after) << c.name;
  }
}

// With "other" gone, the fallback for an unknown target has nowhere to put the node. It must stay
// where it was and not be lost between removal and insertion.
TEST(BookmarkOps, MoveWithoutOtherKeepsTheNode) {
  PagesFixture f;
  std::vector<Bookmark> roots = tree();
  roots.pop_back();
  *f.browser->bookmarks.lock() = roots;
  EXPECT_EQ(f.call("bookmark_move", {{"id", "d1"}, {"folder", "nope"}}), core::Answer::null());
  EXPECT_EQ(shape(*f.browser->bookmarks.lock()), "bar[d1 d2]");
}

TEST(BookmarkOps, MoveNeverBuildsATreeTooDeepToRead) {
  PagesFixture f;
  Bookmark deep{"deep", "deep", std::nullopt, std::vector<Bookmark>{}};
  Bookmark* at = &deep;
  // The roots are level 1 and "deep" sits at level 2, so the chain starts at 3 and its last folder
  // lies exactly at kMaxBookmarkDepth. Anything put into it would be one level too deep.
  for (std::size_t level = 3; level <= kMaxBookmarkDepth; ++level) {
    at->children->push_back(
        {"n" + std::to_string(level), "", std::nullopt, std::vector<Bookmark>{}});
    // The pointer stays valid because each children vector gets just one element, before the walk
    // moves down into it.
    at = &at->children->back();
  }
  std::vector<Bookmark> roots = tree();
  (*roots[1].children).push_back(deep);
  *f.browser->bookmarks.lock() = roots;
  const std::string last = "n" + std::to_string(kMaxBookmarkDepth);
  // Both ops answer null although they refuse, so the proof is the unchanged tree.
  EXPECT_EQ(f.call("bookmark_move", {{"id", "f1"}, {"folder", last}}), core::Answer::null());
  EXPECT_EQ(f.browser->bookmarks.copy(), roots);
  EXPECT_EQ(f.call("bookmark_add", {{"folder", last}, {"url", "https://x/"}}),
            core::Answer::null());
  EXPECT_EQ(f.browser->bookmarks.copy(), roots);
}

TEST(BookmarkOps, AddEditRemove) {
  struct Case {
    const char* name;
    std::string op;
    Json args;
    core::Answer answer;
    std::string after;
    std::string new_title;  // of the node added at the end of bar, when one is
    bool saved = true;      // "bookmarks.json" written and the chrome told
  };
  // An empty url makes a folder, and a link without a title takes its url as the title. The bare
  // text "http" is accepted while "htt" and ftp are not. Saving does not depend on a change: a
  // rejected url or an unknown id still writes the file, while a "no folder" error or an attempt
  // to remove a root does not.
  const Case cases[] = {
      {"link to bar",
       "bookmark_add",
       {{"url", "https://x/"}},
       core::Answer::null(),
       "bar[d1 d2 N] " + kTree.substr(kTree.find("other")),
       "https://x/"},
      {"folder to bar",
       "bookmark_add",
       {{"url", ""}},
       core::Answer::null(),
       "bar[d1 d2 N[]] " + kTree.substr(kTree.find("other")),
       "New folder"},
      {"titled link",
       "bookmark_add",
       {{"url", "http"}, {"title", "T"}},
       core::Answer::null(),
       "bar[d1 d2 N] " + kTree.substr(kTree.find("other")),
       "T"},
      {"ftp adds nothing", "bookmark_add", {{"url", "ftp://x/"}}, core::Answer::null(), kTree, ""},
      {"short url adds nothing", "bookmark_add", {{"url", "htt"}}, core::Answer::null(), kTree, ""},
      {"to a link",
       "bookmark_add",
       {{"folder", "d1"}, {"url", "https://x/"}},
       core::Answer::error("no folder"),
       kTree,
       "",
       false},
      {"to nowhere",
       "bookmark_add",
       {{"folder", "zz"}},
       core::Answer::error("no folder"),
       kTree,
       "",
       false},
      {"remove a folder",
       "bookmark_remove",
       {{"id", "f1"}},
       core::Answer::null(),
       "bar[d1 d2] other[l2]",
       ""},
      {"remove a root",
       "bookmark_remove",
       {{"id", "other"}},
       core::Answer::null(),
       kTree,
       "",
       false},
      {"remove unknown", "bookmark_remove", {{"id", "zz"}}, core::Answer::null(), kTree, ""},
      {"edit", "bookmark_edit", {{"id", "d1"}, {"title", "One"}}, core::Answer::null(), kTree, ""},
  };
  for (const Case& c : cases) {
    PagesFixture f;
    *f.browser->bookmarks.lock() = tree();
    EXPECT_EQ(f.call(c.op, c.args), c.answer) << c.name;
    std::vector<Bookmark> roots = f.browser->bookmarks.copy();
    if (!c.new_title.empty()) {
      Bookmark& added = roots[0].children->back();
      EXPECT_EQ(added.id.size(), 12u) << c.name;
      EXPECT_EQ(added.title, c.new_title) << c.name;
      // The new id cannot be known beforehand, so N replaces it once its length is checked. This
      // touches only the local copy; the comparison with the file below takes a new one with the
      // real id.
      added.id = "N";
    }
    EXPECT_EQ(shape(roots), c.after) << c.name;
    EXPECT_EQ(std::filesystem::exists(f.files.file("bookmarks.json")), c.saved) << c.name;
    EXPECT_EQ(!f.files.calls->pushes.empty(), c.saved) << c.name;
    if (c.saved) {
      // Reading the file back with the storage parser shows that what was written can be loaded
      // again and equals the tree in memory.
      auto on_disk = read_bookmarks(f.files.text("bookmarks.json"));
      ASSERT_TRUE(on_disk) << c.name;
      EXPECT_EQ(*on_disk, f.browser->bookmarks.copy()) << c.name;
    }
  }
}

TEST(BookmarkOps, TreeAnswerIsTheStoredTree) {
  PagesFixture f;
  *f.browser->bookmarks.lock() = tree();
  Json roots = f.value(f.call("bookmarks"));
  ASSERT_EQ(roots.size(), 2u);
  // Follows other, f1, f2 and l1, so nesting has to survive in the answer down to the deepest
  // link.
  EXPECT_EQ(roots[1]["children"][0]["children"][0]["children"][0]["url"], "https://l1/");
  // A folder leaves the url key out altogether; it is not sent as null.
  EXPECT_FALSE(roots[0].contains("url"));
}

}  // namespace
}  // namespace qm::browser::testing
