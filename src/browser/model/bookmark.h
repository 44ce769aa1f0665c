#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace qm::browser {

// One node of the bookmark tree: a folder when it has `children`, a link when it has a `url`
// and no `children`; a node may carry both, or neither.
struct Bookmark {
  std::string id;  // "bar" and "other" for the roots, 12 lower-case hex digits for new nodes
  std::string title;
  std::optional<std::string> url;
  std::optional<std::vector<Bookmark>> children;

  friend bool operator==(const Bookmark&, const Bookmark&) = default;
};

// Root nodes sit at level 1. No tree deeper than this is read, and whatever adds nodes keeps
// within it, so that copying, writing and destroying a tree stay well inside the stack.
inline constexpr std::size_t kMaxBookmarkDepth = 256;

}  // namespace qm::browser
