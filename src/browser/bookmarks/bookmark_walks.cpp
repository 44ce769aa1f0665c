/*
 * Searches and changes the bookmark tree without recursion, so a deeply nested tree cannot exhaust
 * the call stack. Finding, flattening and editing share one pre-order walk and differ in their
 * visitor, whose answer decides whether the walk stops. Removal has its own loop, because erasing
 * needs the list that holds the node and not just the node.
 */
#include "browser/bookmarks/bookmark_walks.h"

namespace qm::browser {

namespace {

// Visits every node in pre-order until `visit` answers true; answers that node.
template <typename List, typename Visit>
auto preorder(List& nodes, Visit&& visit) -> decltype(&nodes.front()) {
  struct Frame {
    List* list;
    std::size_t next;
  };
  std::vector<Frame> frames{{&nodes, 0}};
  while (!frames.empty()) {
    // This reference dies when push_back below grows the stack, so next is advanced before the
    // push; the walk then resumes at the following sibling.
    Frame& top = frames.back();
    if (top.next == top.list->size()) {
      frames.pop_back();
      continue;
    }
    auto& node = (*top.list)[top.next++];
    if (visit(node)) return &node;
    if (node.children) frames.push_back({&*node.children, 0});
  }
  return nullptr;
}

// List is deduced with or without const, which lets both public overloads share this search.
template <typename List>
auto find_by_url(List& nodes, const std::string& url) {
  return preorder(nodes, [&url](const Bookmark& b) { return b.url && *b.url == url; });
}

}  // namespace

// The result points into the tree itself, so changing a list that encloses it can leave it
// dangling.
std::vector<Bookmark>* find_bookmark_folder(std::vector<Bookmark>& nodes, const std::string& id) {
  Bookmark* found = preorder(nodes, [&id](const Bookmark& b) { return b.id == id; });
  return found && found->children ? &*found->children : nullptr;
}

Bookmark* find_bookmark_by_url(std::vector<Bookmark>& nodes, const std::string& url) {
  return find_by_url(nodes, url);
}

const Bookmark* find_bookmark_by_url(const std::vector<Bookmark>& nodes, const std::string& url) {
  return find_by_url(nodes, url);
}

void flatten_bookmarks(const std::vector<Bookmark>& nodes,
                       std::vector<std::pair<std::string, std::string>>& out) {
  preorder(nodes, [&out](const Bookmark& b) {
    if (b.url) out.emplace_back(b.title, *b.url);
    return false;
  });
}

std::optional<Bookmark> remove_bookmark(std::vector<Bookmark>& nodes, const std::string& id) {
  // Lists still to search, the next one on top.
  std::vector<std::vector<Bookmark>*> lists{&nodes};
  while (!lists.empty()) {
    std::vector<Bookmark>* list = lists.back();
    lists.pop_back();
    for (auto it = list->begin(); it != list->end(); ++it) {
      if (it->id == id) {
        // Moved out first, since erase shifts later siblings into this slot. Returning at once
        // matters too: pointers still in lists may no longer be valid.
        Bookmark removed = std::move(*it);
        list->erase(it);
        return removed;
      }
    }
    // Pushed backwards so that the first child list is popped first: for folders A and B, B goes
    // in, then A, and A is searched next.
    for (auto it = list->rbegin(); it != list->rend(); ++it) {
      if (it->children) lists.push_back(&*it->children);
    }
  }
  return std::nullopt;
}

void edit_bookmark(std::vector<Bookmark>& nodes, const std::string& id, const std::string& title,
                   const std::string& url) {
  const bool url_ok = url.size() > 3 && url.starts_with("http");
  preorder(nodes, [&](Bookmark& b) {
    if (b.id != id) return false;
    if (!title.empty()) b.title = title;
    if (b.url && url_ok) b.url = url;
    return false;
  });
}

}  // namespace qm::browser
