#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/menu.h"
#include "util/result.h"

namespace qm::platform {

// A node of a NumberedMenu: an entry with the number the menu protocol knows it by and the
// numbers of its children. Number 0 is the root, which holds the top-level entries.
struct NumberedMenuNode {
  std::int32_t number = 0;
  MenuItem::Kind kind = MenuItem::Kind::submenu;
  std::string id;
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::vector<NumberedMenuNode> children;  // filled only as deep as asked
  bool has_children = false;               // whether the node has children, however deep asked
};

// A menu as a tree of numbered nodes, the form in which the tray hands it to a host (the D-Bus
// menu protocol addresses entries by number). Safe to use from any thread. Numbers are never
// reused, so a host holding an old number after a submenu was replaced finds nothing.
class NumberedMenu {
 public:
  // Fails with the fault of a menu that cannot be built (an entry without an id, an id used
  // twice, children on a non-submenu).
  static util::Status check_items(const Menu& items);

  // `items` must pass check_items.
  explicit NumberedMenu(const Menu& items);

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
  // Replaces the children of submenu `id`, or fails with the error text. On success the layout
  // revision grows and `number_out` holds the submenu's number.
  util::Status replace_children(const std::string& id, const Menu& items,
                                std::int32_t* number_out = nullptr);

  // The node `number` with its descendants down to `depth` levels (-1: all, 0: none).
  std::optional<NumberedMenuNode> node(std::int32_t number, int depth) const;
  // The id of an entry that may be activated now (an enabled item or check item); nullopt
  // for separators, submenus, disabled entries and unknown numbers.
  std::optional<std::string> activatable_id(std::int32_t number) const;
  std::optional<std::int32_t> number_of(const std::string& id) const;
  // Grows with every change of the tree's shape.
  std::uint32_t revision() const;
  // The tree in the form it was built from, with every change applied.
  Menu items() const;

 private:
  struct Entry {
    MenuItem::Kind kind;
    std::string id;
    std::string text;
    std::string accelerator;
    bool enabled;
    bool checked;
    std::int32_t parent;
    std::vector<std::int32_t> children;
  };
  void add_locked(std::int32_t parent, const Menu& items);
  void remove_locked(std::int32_t number);
  NumberedMenuNode node_locked(std::int32_t number, int depth) const;
  Menu items_locked(std::int32_t number) const;
  template <class F>
  Update change(const std::string& id, F apply);

  mutable std::mutex mutex_;
  std::map<std::int32_t, Entry> entries_;
  std::map<std::string, std::int32_t> numbers_;
  std::int32_t next_number_ = 1;
  std::uint32_t revision_ = 1;
};

}  // namespace qm::platform
