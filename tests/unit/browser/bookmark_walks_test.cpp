/*
 * Checks the walks over a bookmark tree: finding a folder by id or a link by url, flattening,
 * removing and editing, and then the making of new ids. Most tests start from one sample tree in
 * which three links share the id "twin" at different depths, so the results show the order in
 * which a walk visits nodes. That order differs: lookups go in pre-order, while removal finishes a
 * list before going into its subtrees.
 */
#include "browser/bookmarks/bookmark_walks.h"

#include <gtest/gtest.h>

#include "browser/bookmarks/bookmark_id.h"
#include "browser/bookmarks/default_tree.h"
#include "util/crypto.h"

namespace qm::browser {
namespace {

Bookmark link(std::string id, std::string url, std::string title = "T") {
  // A link has no children list at all, which differs from a folder whose list is empty.
  return {std::move(id), std::move(title), std::move(url), std::nullopt};
}
Bookmark folder(std::string id, std::vector<Bookmark> children, std::string title = "F") {
  return {std::move(id), std::move(title), std::nullopt, std::move(children)};
}

// bar: [d1..d4]; other: [sub: [deep link, twin], twin]; a root-level "twin" after them.
std::vector<Bookmark> sample_tree() {
  auto tree = default_bookmark_tree("https://svc.test");
  tree[1].children->push_back(folder(
      "sub", {link("deep", "https://deep.test/"), link("twin", "https://twin-nested.test/")}));
  tree[1].children->push_back(link("twin", "https://twin-other.test/"));
  tree.push_back(link("twin", "https://twin-root.test/"));
  return tree;
}

// Null gives an empty list, just as an empty folder does, so callers that care about the
// difference check the pointer themselves.
std::vector<std::string> ids(const std::vector<Bookmark>* list) {
  std::vector<std::string> out;
  if (list) {
    for (const Bookmark& b : *list) out.push_back(b.id);
  }
  return out;
}

TEST(BookmarkWalks, FindFolder) {
  struct Case {
    std::string id;
    bool found;
    std::vector<std::string> children;
  } cases[] = {
      {"bar", true, {"d1", "d2", "d3", "d4"}},
      {"other", true, {"sub", "twin"}},
      {"sub", true, {"deep", "twin"}},
      {"d1", false, {}},
      {"twin", false, {}},
      {"nobody", false, {}},
  };
  for (const Case& c : cases) {
    auto tree = sample_tree();
    // "twin" and "d1" name links, so they give null although nodes with those ids exist.
    std::vector<Bookmark>* found = find_bookmark_folder(tree, c.id);
    EXPECT_EQ(found != nullptr, c.found) << c.id;
    EXPECT_EQ(ids(found), c.children) << c.id;
  }
  // The first node in pre-order decides, even when a later one with the id is a folder.
  std::vector<Bookmark> shadowed{link("x", "https://x/"), folder("x", {link("y", "https://y/")})};
  EXPECT_EQ(find_bookmark_folder(shadowed, "x"), nullptr);
}

TEST(BookmarkWalks, FindByUrl) {
  struct Case {
    std::string url;
    std::string want_id;  // empty: none
  } cases[] = {
      {"https://svc.test/next/home", "d1"}, {"https://svc.test/next/home/", ""},
      {"HTTPS://svc.test/next/home", ""},   {"https://deep.test/", "deep"},
      {"https://twin-root.test/", "twin"},  {"", ""},
  };
  auto tree = sample_tree();
  for (const Case& c : cases) {
    // The lookup must also work on a const tree. Urls are compared exactly: a trailing slash or an
    // upper-case scheme is enough to miss, and an empty url does not match the folders, which have
    // none.
    const Bookmark* found = find_bookmark_by_url(std::as_const(tree), c.url);
    EXPECT_EQ(found ? found->id : "", c.want_id) << c.url;
  }
  // A node with both a url and children is found as a link as well.
  std::vector<Bookmark> both{
      Bookmark{"b", "B", "https://b/", std::vector{link("c", "https://b/")}}};
  EXPECT_EQ(find_bookmark_by_url(both, "https://b/")->id, "b");
}

TEST(BookmarkWalks, FlattenInPreOrder) {
  // The entry already in the list must stay in front, since flattening appends and does not clear.
  std::vector<std::pair<std::string, std::string>> out{{"kept", "first"}};
  auto tree = sample_tree();
  tree.push_back(Bookmark{"both", "Both", "https://both/", std::vector{link("in", "https://in/")}});
  flatten_bookmarks(tree, out);
  std::vector<std::string> urls;
  for (const auto& [title, url] : out) urls.push_back(url);
  // Folders add no entry of their own, only their links. The node with both a url and children
  // comes out before its child.
  EXPECT_EQ(urls, (std::vector<std::string>{
                      "first", "https://svc.test/next/home", "https://svc.test/search",
                      "https://svc.test/next/mail", "https://svc.test/next/office",
                      "https://deep.test/", "https://twin-nested.test/", "https://twin-other.test/",
                      "https://twin-root.test/", "https://both/", "https://in/"}));
  EXPECT_EQ(out[1].first, "Quillmark");
}

TEST(BookmarkWalks, RemoveChecksEachListBeforeItsSubtrees) {
  struct Case {
    std::string id;
    std::vector<std::string> removed_urls;  // of the node taken out, each call in turn
  } cases[] = {
      // Root level first, then "other" before "sub" inside it.
      {"twin",
       {"https://twin-root.test/", "https://twin-other.test/", "https://twin-nested.test/", ""}},
      {"deep", {"https://deep.test/", ""}},
      {"nobody", {""}},
  };
  for (const Case& c : cases) {
    // The tree is fresh for each id but shared by the calls for it, so each removal acts on what
    // the one before left behind.
    auto tree = sample_tree();
    for (const std::string& want : c.removed_urls) {
      auto removed = remove_bookmark(tree, c.id);
      // "?" would mean that a node without a url was removed, which keeps it apart from the empty
      // string for nothing removed.
      EXPECT_EQ(removed ? removed->url.value_or("?") : "", want) << c.id;
    }
  }
  auto tree = sample_tree();
  auto other = remove_bookmark(tree, "other");
  ASSERT_TRUE(other);
  // A removed folder takes its whole subtree with it, so the caller gets "sub" and its links, and
  // the tree no longer finds them.
  EXPECT_EQ(ids(&*other->children), (std::vector<std::string>{"sub", "twin"}));
  EXPECT_EQ(ids(&tree), (std::vector<std::string>{"bar", "twin"}));
  EXPECT_EQ(find_bookmark_by_url(tree, "https://deep.test/"), nullptr);
  // The walk itself spares no root.
  EXPECT_TRUE(remove_bookmark(tree, "bar"));
  EXPECT_EQ(ids(&tree), (std::vector<std::string>{"twin"}));
}

TEST(BookmarkWalks, Edit) {
  struct Case {
    std::string id, title, url;
    std::string want_title, want_url;  // of the node "d1"
  } cases[] = {
      {"d1", "New", "https://new/", "New", "https://new/"},
      {"d1", "", "ftp://other/", "Quillmark", "https://svc.test/next/home"},
      {"d1", "New", "ftp://other/", "New", "https://svc.test/next/home"},
      {"d1", "New", "http", "New", "http"},
      {"d1", "New", "htt", "New", "https://svc.test/next/home"},
      {"d1", "", "", "Quillmark", "https://svc.test/next/home"},
      {"d2", "New", "https://new/", "Quillmark", "https://svc.test/next/home"},
  };
  for (const Case& c : cases) {
    auto tree = sample_tree();
    edit_bookmark(tree, c.id, c.title, c.url);
    const Bookmark& d1 = (*tree[0].children)[0];
    EXPECT_EQ(d1.title, c.want_title) << c.title << " " << c.url;
    EXPECT_EQ(d1.url, c.want_url) << c.title << " " << c.url;
  }
  // A folder's title changes, but it never gains a url; every node with the id is edited.
  auto tree = sample_tree();
  edit_bookmark(tree, "other", "Others", "https://x/");
  EXPECT_EQ(tree[1].title, "Others");
  EXPECT_FALSE(tree[1].url);
  edit_bookmark(tree, "twin", "Twin", "https://twin/");
  std::vector<std::pair<std::string, std::string>> flat;
  flatten_bookmarks(tree, flat);
  int twins = 0;
  // Both parts must match, so the sum is 3 only if the nested, the middle and the root-level twin
  // were all edited.
  for (const auto& [title, url] : flat) twins += title == "Twin" && url == "https://twin/";
  EXPECT_EQ(twins, 3);
}

// The walks reach the deepest level a tree may have.
TEST(BookmarkWalks, DeepTree) {
  std::vector<Bookmark> tree{folder("f1", {})};
  // Points into the tree while it grows. This holds because each list gets a single element, so no
  // later push moves a node that the pointer goes through.
  std::vector<Bookmark>* list = &*tree[0].children;
  // "f1" is level 1 and the loop stops one short of the limit, which leaves the last level for the
  // leaf. The lookups of "f255" below therefore rely on a limit of 256 and must change with it.
  for (std::size_t level = 2; level < kMaxBookmarkDepth; ++level) {
    list->push_back(folder("f" + std::to_string(level), {}));
    list = &*list->back().children;
  }
  list->push_back(link("leaf", "https://leaf/"));
  EXPECT_EQ(find_bookmark_by_url(tree, "https://leaf/")->id, "leaf");
  EXPECT_EQ(ids(find_bookmark_folder(tree, "f255")), (std::vector<std::string>{"leaf"}));
  EXPECT_EQ(remove_bookmark(tree, "leaf")->id, "leaf");
  EXPECT_TRUE(find_bookmark_folder(tree, "f255")->empty());
}

TEST(BookmarkId, TwelveHexDigitsOrNothing) {
  const auto id = new_bookmark_id();
  ASSERT_TRUE(id);
  EXPECT_EQ(id->size(), 12u);
  EXPECT_EQ(id->find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(new_bookmark_id(), id);
  // Set up last, because the ids above need a working random source. When random bytes can't be
  // had, no id is given, rather than a weak or partial one.
  util::ScopedRandomSource failing([](std::span<std::uint8_t>) { return false; });
  EXPECT_EQ(new_bookmark_id(), std::nullopt);
}

}  // namespace
}  // namespace qm::browser
