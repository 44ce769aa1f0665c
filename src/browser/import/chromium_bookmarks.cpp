#include "browser/import/chromium_bookmarks.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "browser/import/import_common.h"
#include "browser/import/import_folders.h"
#include "browser/import/import_json.h"

namespace qm::browser {

namespace {

// Nodes kept while the file is parsed: the bookmarks and folders, with room for the others.
constexpr std::size_t kMaxNodes = 2 * kMaxImportEntries;

// A node of the tree with only what the walk reads. Keys may come in any order ("children"
// often before "type" and "name"), so the walk waits for the whole tree; a later copy of a key
// replaces an earlier one, as in a parsed document.
struct Node {
  enum class Type { none, folder, url, other };
  Type type = Type::none;  // none: missing or not a string
  std::optional<std::string> name;
  std::optional<std::string> url;
  std::vector<Node> children;
};

constexpr std::array<std::string_view, 3> kRoots = {"bookmark_bar", "other", "synced"};

// Where a frame is: the document, "roots", a node, a node's "children", or anything not read.
enum class At { top, roots, node, children, skip };
// What the value after the last key is; root + i for the i-th of kRoots.
enum class Field { none, roots, type, name, url, children, root };
struct Frame {
  At at;
  Field field = Field::none;
  Node node;                                 // at == node
  std::vector<Node> items;                   // at == children
  std::array<std::optional<Node>, 3> slots;  // at == roots
};

std::size_t root_index(Field field) {
  return static_cast<std::size_t>(static_cast<int>(field) - static_cast<int>(Field::root));
}

class BookmarksJson final : public FramedJsonReader<Frame> {
 public:
  // The three roots of the last "roots" object; none when it is missing or no object, or the
  // document is no object.
  std::optional<std::array<std::optional<Node>, 3>> roots;

 private:
  void key_in(Frame& f, std::string& name) override {
    f.field = Field::none;
    if (f.at == At::top && name == "roots") f.field = Field::roots;
    if (f.at == At::roots) {
      for (std::size_t i = 0; i < kRoots.size(); ++i)
        if (name == kRoots[i]) f.field = static_cast<Field>(static_cast<int>(Field::root) + i);
    }
    if (f.at == At::node) {
      if (name == "type") f.field = Field::type;
      if (name == "name") f.field = Field::name;
      if (name == "url") f.field = Field::url;
      if (name == "children") f.field = Field::children;
    }
  }

  void value_in(Frame& f, const JsonScalar& value) override {
    if (f.at == At::node && value.kind == JsonScalar::Kind::string) {
      std::string& text = *value.text;
      if (f.field == Field::type)
        f.node.type = text == "folder" ? Node::Type::folder
                      : text == "url"  ? Node::Type::url
                                       : Node::Type::other;
      else if (f.field == Field::name)
        f.node.name = import_title(text);
      else if (f.field == Field::url)
        f.node.url = std::move(text);
      else
        replaced(f);
    } else {
      replaced(f);
    }
    f.field = Field::none;
  }

  Frame enter(Frame* parent, bool object) override {
    if (!parent) return {object ? At::top : At::skip};
    Frame& f = *parent;
    At at = At::skip;
    if (object && f.at == At::top && f.field == Field::roots) at = At::roots;
    if (object && (f.at == At::children || (f.at == At::roots && f.field >= Field::root)) &&
        nodes_ < kMaxNodes) {
      at = At::node;
      ++nodes_;
    }
    if (!object && f.at == At::node && f.field == Field::children) at = At::children;
    if (at == At::skip && f.at != At::children) replaced(f);
    return {at};
  }

  void leave(Frame done, Frame& f) override {
    if (done.at == At::node && f.at == At::children) f.items.push_back(std::move(done.node));
    if (done.at == At::node && f.at == At::roots)
      f.slots[root_index(f.field)] = std::move(done.node);
    if (done.at == At::children) f.node.children = std::move(done.items);
    if (done.at == At::roots) roots = std::move(done.slots);
    f.field = Field::none;
  }

  // The field got a value of a kind the walk does not read: it counts as missing.
  void replaced(Frame& f) {
    if (f.at == At::top && f.field == Field::roots) roots.reset();
    if (f.at == At::roots && f.field >= Field::root) f.slots[root_index(f.field)].reset();
    if (f.at == At::node) {
      if (f.field == Field::type) f.node.type = Node::Type::none;
      if (f.field == Field::name) f.node.name.reset();
      if (f.field == Field::url) f.node.url.reset();
      if (f.field == Field::children) f.node.children.clear();
    }
  }

  std::size_t nodes_ = 0;
};

void walk(const Node& node, std::uint32_t parent, ImportFolders& folders, ImportResult& out) {
  if (node.type == Node::Type::folder) {
    if (node.children.empty()) return;
    const auto folder = folders.add(parent, node.name.value_or(std::string()));
    if (!folder) return;
    for (const Node& child : node.children) walk(child, *folder, folders, out);
  } else if (node.type == Node::Type::url && node.url && out.bookmarks.size() < kMaxImportEntries) {
    out.bookmarks.push_back({parent, node.name ? *node.name : import_title(*node.url), *node.url});
  }
}

}  // namespace

void read_chromium_bookmarks(std::string_view text, ImportResult& result) {
  if (!is_utf8(text)) return;
  BookmarksJson json;
  if (!parse_import_json(text, json) || !json.roots) return;
  ImportFolders folders(result.folders);
  for (const auto& root : *json.roots)
    if (root) walk(*root, kNoImportFolder, folders, result);
}

}  // namespace qm::browser
