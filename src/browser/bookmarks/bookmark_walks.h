#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "browser/model/bookmark.h"

namespace qm::browser {

// The walks every bookmark feature is built from. They take a list of nodes (normally the
// roots) and work below it, in pre-order (a list's nodes in order, each node before its
// children), with a stack of their own rather than recursion. They take no lock: the caller
// holds the bookmarks lock around the walk and any change, and saves afterwards. Ids are
// treated as unique; where two nodes share one, each walk says which it meets.

// The children of the first node in pre-order with `id`; none when that node has no children
// (a link) or no node has the id.
std::vector<Bookmark>* find_bookmark_folder(std::vector<Bookmark>& nodes, const std::string& id);

// The first node in pre-order whose url is `url` byte for byte.
Bookmark* find_bookmark_by_url(std::vector<Bookmark>& nodes, const std::string& url);
const Bookmark* find_bookmark_by_url(const std::vector<Bookmark>& nodes, const std::string& url);

// Appends (title, url) of every node with a url, in pre-order; folders give no pair.
void flatten_bookmarks(const std::vector<Bookmark>& nodes,
                       std::vector<std::pair<std::string, std::string>>& out);

// Takes out the node with `id` and its subtree. Each list is searched whole before any of its
// subtrees, and the subtrees one after another in list order, so a root-level node wins over a
// deeper one. Roots are removed like any node; keeping them is up to the caller.
std::optional<Bookmark> remove_bookmark(std::vector<Bookmark>& nodes, const std::string& id);

// Every node with `id`: a non-empty title replaces its title; an address longer than three
// characters that begins with "http" replaces the url of a node that has one (a folder never
// gains a url).
void edit_bookmark(std::vector<Bookmark>& nodes, const std::string& id, const std::string& title,
                   const std::string& url);

}  // namespace qm::browser
