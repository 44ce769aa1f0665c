#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qm::platform {

// One entry of the tray menu. Every entry but a separator has a non-empty id, unique in the menu.
struct TrayMenuItem {
  enum class Kind { item, check, separator, submenu };
  Kind kind = Kind::item;
  std::string id;
  std::string text;
  bool enabled = true;
  bool checked = false;                // check items only
  std::vector<TrayMenuItem> children;  // submenus only

  static TrayMenuItem item(std::string id, std::string text, bool enabled = true) {
    return {Kind::item, std::move(id), std::move(text), enabled, false, {}};
  }
  static TrayMenuItem check(std::string id, std::string text, bool checked) {
    return {Kind::check, std::move(id), std::move(text), true, checked, {}};
  }
  static TrayMenuItem separator() { return {Kind::separator, {}, {}, true, false, {}}; }
  static TrayMenuItem submenu(std::string id, std::string text, std::vector<TrayMenuItem> children,
                              bool enabled = true) {
    return {Kind::submenu, std::move(id), std::move(text), enabled, false, std::move(children)};
  }
  bool operator==(const TrayMenuItem&) const = default;
};

// A node of the model: an item with the number the menu protocol knows it by and the numbers
// of its children. Number 0 is the root, which holds the top-level entries.
struct TrayMenuNode {
  std::int32_t number = 0;
  TrayMenuItem::Kind kind = TrayMenuItem::Kind::submenu;
  std::string id;
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::vector<TrayMenuNode> children;  // filled only as deep as asked
  bool has_children = false;           // whether the node has children, however deep asked
};

// The tray menu as a tree of numbered nodes, safe to use from any thread. Numbers are never
// reused, so a host holding an old number after a submenu was replaced finds nothing.
class TrayMenuModel {
 public:
  // The fault of a menu (an entry without an id, an id used twice, children on a non-submenu),
  // or nullopt when it can be built.
  static std::optional<std::string> check_items(const std::vector<TrayMenuItem>& items);

  // `items` must pass check_items.
  explicit TrayMenuModel(const std::vector<TrayMenuItem>& items);

  // `known` is false for an id no entry has (or, for set_checked, no check item); `changed`
  // is false when the value was already set.
  struct Update {
    bool known = false;
    bool changed = false;
    std::int32_t number = 0;
  };
  Update set_text(const std::string& id, const std::string& text);
  Update set_enabled(const std::string& id, bool enabled);
  Update set_checked(const std::string& id, bool checked);
  // Replaces the children of submenu `id`; answers the error text or nullopt. On success the
  // layout revision grows and `number_out` holds the submenu's number.
  std::optional<std::string> replace_children(const std::string& id,
                                              const std::vector<TrayMenuItem>& items,
                                              std::int32_t* number_out = nullptr);

  // The node `number` with its descendants down to `depth` levels (-1: all, 0: none).
  std::optional<TrayMenuNode> node(std::int32_t number, int depth) const;
  // The id of an entry that may be activated now (an enabled item or check item); nullopt
  // for separators, submenus, disabled entries and unknown numbers.
  std::optional<std::string> activatable_id(std::int32_t number) const;
  std::optional<std::int32_t> number_of(const std::string& id) const;
  // Grows with every change of the tree's shape.
  std::uint32_t revision() const;
  // The tree in the form it was built from, with every change applied.
  std::vector<TrayMenuItem> items() const;

 private:
  struct Entry {
    TrayMenuItem::Kind kind;
    std::string id;
    std::string text;
    bool enabled;
    bool checked;
    std::int32_t parent;
    std::vector<std::int32_t> children;
  };
  void add_locked(std::int32_t parent, const std::vector<TrayMenuItem>& items);
  void remove_locked(std::int32_t number);
  TrayMenuNode node_locked(std::int32_t number, int depth) const;
  std::vector<TrayMenuItem> items_locked(std::int32_t number) const;
  template <class F>
  Update change(const std::string& id, F apply);

  mutable std::mutex mutex_;
  std::map<std::int32_t, Entry> entries_;
  std::map<std::string, std::int32_t> numbers_;
  std::int32_t next_number_ = 1;
  std::uint32_t revision_ = 1;
};

}  // namespace qm::platform
