#include <nlohmann/json.hpp>

#include "browser/bookmarks/bookmark_id.h"
#include "browser/bookmarks/bookmark_walks.h"
#include "browser/model/browser.h"
#include "browser/pageops/op_helpers.h"
#include "browser/storage/browser_files.h"
#include "browser/storage/record_json.h"
#include "util/json_text.h"

namespace qm::browser::pageops {

namespace {

bool is_root(const std::string& id) {
  return id == "bar" || id == "other";
}

bool is_http_url(const std::string& url) {
  return url.size() >= 4 && url.starts_with("http");
}

// The level of the deepest node of a subtree, the subtree's own root at 1.
std::size_t subtree_depth(const Bookmark& node) {
  std::size_t deepest = 1;
  if (node.children)
    for (const Bookmark& child : *node.children)
      deepest = std::max(deepest, 1 + subtree_depth(child));
  return deepest;
}

// The level at which the children of folder `id` sit (roots at 1); 0 when there is none.
std::size_t child_level(const std::vector<Bookmark>& nodes, const std::string& id,
                        std::size_t level) {
  for (const Bookmark& n : nodes) {
    if (n.id == id) return n.children ? level + 1 : 0;
    if (n.children)
      if (std::size_t found = child_level(*n.children, id, level + 1)) return found;
  }
  return 0;
}

// Whether the subtree of `node` holds a node with `id`, itself included.
bool holds_id(const Bookmark& node, const std::string& id) {
  if (node.id == id) return true;
  if (node.children)
    for (const Bookmark& child : *node.children)
      if (holds_id(child, id)) return true;
  return false;
}

// Saves the tree and shows it in every chrome; the bookmarks lock is released by then.
core::Answer saved(Browser& b) {
  save_bookmarks(b);
  push_all_chrome_states(b);
  return null_answer();
}

}  // namespace

core::Answer op_bookmarks(PageOpContext& c, const OpArgs&) {
  nlohmann::ordered_json answer = nlohmann::ordered_json::array();
  {
    auto roots = c.browser.bookmarks.lock();
    for (const Bookmark& root : *roots) answer.push_back(bookmark_json(root));
  }
  return core::Answer::json(util::json_text(answer));
}

core::Answer op_bookmark_add(PageOpContext& c, const OpArgs& args) {
  std::string folder = args.text("folder");
  if (folder.empty()) folder = "bar";
  const std::string title = args.text("title");
  const std::string url = args.text("url");
  {
    auto roots = c.browser.bookmarks.lock();
    std::vector<Bookmark>* target = find_bookmark_folder(*roots, folder);
    if (!target) return core::Answer::error("no folder");
    // A folder at the deepest level the files hold takes no more nodes.
    const bool room = child_level(*roots, folder, 1) <= kMaxBookmarkDepth;
    if (room && (url.empty() || is_http_url(url))) {
      if (auto id = new_bookmark_id()) {
        Bookmark node{*id, title, std::nullopt, std::nullopt};
        if (url.empty()) {
          if (node.title.empty()) node.title = "New folder";
          node.children.emplace();
        } else {
          if (node.title.empty()) node.title = url;
          node.url = url;
        }
        target->push_back(std::move(node));
      }
    }
  }
  return saved(c.browser);
}

core::Answer op_bookmark_edit(PageOpContext& c, const OpArgs& args) {
  edit_bookmark(*c.browser.bookmarks.lock(), args.text("id"), args.text("title"), args.text("url"));
  return saved(c.browser);
}

// A move never loses the node: a target inside the node's own subtree, an index that is no
// non-negative integer, or a folder too deep for the node leave the tree as it was. A target
// that is no folder sends the node to the end of "other", and without "other" nothing moves.
core::Answer op_bookmark_move(PageOpContext& c, const OpArgs& args) {
  const std::string id = args.text("id");
  const std::string folder = args.text("folder");
  if (is_root(id) || id == folder) return null_answer();
  std::optional<std::size_t> index;
  if (args.member("index")) {
    const auto at = args.count("index");
    if (!at) return null_answer();
    index = static_cast<std::size_t>(*at);
  }
  // Moved on a copy of the tree, kept only when the move succeeds.
  const bool write = [&] {
    auto roots = c.browser.bookmarks.lock();
    std::vector<Bookmark> tree = *roots;
    std::optional<Bookmark> node = remove_bookmark(tree, id);
    if (!node) return true;  // nothing to move; written and shown as after any edit
    std::string target_id = folder;
    std::vector<Bookmark>* target = folder.empty() ? nullptr : find_bookmark_folder(tree, folder);
    if (!target) {
      if (!folder.empty() && holds_id(*node, folder)) return false;
      target_id = "other";
      target = find_bookmark_folder(tree, target_id);
      index.reset();
      if (!target) return false;
    }
    if (child_level(tree, target_id, 1) - 1 + subtree_depth(*node) > kMaxBookmarkDepth)
      return false;
    const std::size_t at = std::min(index.value_or(target->size()), target->size());
    target->insert(target->begin() + static_cast<std::ptrdiff_t>(at), std::move(*node));
    *roots = std::move(tree);
    return true;
  }();
  return write ? saved(c.browser) : null_answer();
}

core::Answer op_bookmark_remove(PageOpContext& c, const OpArgs& args) {
  const std::string id = args.text("id");
  if (is_root(id)) return null_answer();
  (void)remove_bookmark(*c.browser.bookmarks.lock(), id);
  return saved(c.browser);
}

}  // namespace qm::browser::pageops
