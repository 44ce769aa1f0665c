/*
 * Keeps a menu as a flat map from number to entry, where parent and child numbers form the tree,
 * plus a second map from id to number. Construction and replace_children fill both maps through
 * add_locked; updates find their entry by id, and a host's queries find theirs by number. Calls on
 * a built menu take mutex_, which is not recursive, so the _locked helpers expect it held and must
 * not call the public methods.
 */
#include "platform/numbered_menu.h"

#include <set>

namespace qm::platform {
namespace {

using Kind = MenuItem::Kind;

// Walks depth first with one shared `seen`, so a repeated id is caught at any depth, not just
// among siblings. The caller may fill `seen` beforehand to reserve ids.
util::Status check_level(const Menu& items, std::set<std::string>& seen) {
  for (const auto& item : items) {
    if (item.kind == Kind::separator) {
      if (!item.children.empty()) return util::fail("a separator has children");
      continue;
    }
    if (item.id.empty()) return util::fail("the entry \"" + item.text + "\" has no id");
    if (!seen.insert(item.id).second) return util::fail("the id \"" + item.id + "\" is used twice");
    if (item.kind != Kind::submenu && !item.children.empty()) {
      return util::fail("the entry \"" + item.id + "\" has children but is no submenu");
    }
    if (auto fault = check_level(item.children, seen); !fault) return fault;
  }
  return {};
}

}  // namespace

util::Status NumberedMenu::check_items(const Menu& items) {
  std::set<std::string> seen;
  return check_level(items, seen);
}

NumberedMenu::NumberedMenu(const Menu& items) {
  // The root is set up by hand: it has no id, and its parent is -1.
  entries_[0] = Entry{Kind::submenu, {}, {}, {}, true, false, -1, {}};
  add_locked(0, items);
}

// Numbers run in pre-order: for A, B holding C, then D, they are A=1, B=2, C=3, D=4.
void NumberedMenu::add_locked(std::int32_t parent, const Menu& items) {
  for (const auto& item : items) {
    std::int32_t number = next_number_++;
    const bool checked = item.kind == Kind::check && item.checked;
    entries_[number] =
        Entry{item.kind, item.id, item.text, item.accelerator, item.enabled, checked, parent, {}};
    entries_[parent].children.push_back(number);
    if (!item.id.empty()) numbers_[item.id] = number;
    add_locked(number, item.children);
  }
}

void NumberedMenu::remove_locked(std::int32_t number) {
  auto it = entries_.find(number);
  // Erasing other entries of a std::map leaves `it` valid. The parent's child list is not touched
  // here, so the caller must clear it.
  for (std::int32_t child : it->second.children) remove_locked(child);
  if (!it->second.id.empty()) numbers_.erase(it->second.id);
  entries_.erase(it);
}

// Runs `apply` under the lock. Its nullopt means the wrong kind of entry and is reported like an
// unknown id. revision_ stays, since the tree keeps its shape.
template <class F>
NumberedMenu::Update NumberedMenu::change(const std::string& id, F apply) {
  std::lock_guard lock(mutex_);
  auto found = numbers_.find(id);
  if (found == numbers_.end()) return {};
  Entry& entry = entries_.at(found->second);
  std::optional<bool> changed = apply(entry);
  if (!changed) return {};
  return {true, *changed, found->second};
}

NumberedMenu::Update NumberedMenu::set_text(const std::string& id, const std::string& text) {
  return change(id, [&](Entry& e) -> std::optional<bool> {
    if (e.text == text) return false;
    e.text = text;
    return true;
  });
}

NumberedMenu::Update NumberedMenu::set_enabled(const std::string& id, bool enabled) {
  return change(id, [&](Entry& e) -> std::optional<bool> {
    if (e.enabled == enabled) return false;
    e.enabled = enabled;
    return true;
  });
}

NumberedMenu::Update NumberedMenu::set_checked(const std::string& id, bool checked) {
  return change(id, [&](Entry& e) -> std::optional<bool> {
    if (e.kind != Kind::check) return std::nullopt;
    if (e.checked == checked) return false;
    e.checked = checked;
    return true;
  });
}

util::Status NumberedMenu::replace_children(const std::string& id, const Menu& items,
                                            std::int32_t* number_out) {
  std::lock_guard lock(mutex_);
  auto found = numbers_.find(id);
  if (found == numbers_.end()) return util::fail("no entry has the id \"" + id + "\"");
  std::int32_t number = found->second;
  Entry& entry = entries_.at(number);
  if (entry.kind != Kind::submenu) return util::fail("the entry \"" + id + "\" is no submenu");
  // The new children may reuse the ids of the old ones, but no other id of the menu.
  std::set<std::string> seen;
  for (const auto& [other, n] : numbers_) {
    // Climbs from each entry to the submenu or the root. When B is replaced in the tree A=1, B=2
    // holding C=3, D=4, C reaches 2 and frees its id, while D reaches 0 and stays reserved, as
    // does B itself.
    std::int32_t up = n;
    while (up > 0 && up != number) up = entries_.at(up).parent;
    if (up != number || n == number) seen.insert(other);
  }
  // Checked before anything is removed, so a refused menu leaves the old children and the revision
  // as they were.
  if (auto fault = check_level(items, seen); !fault) return fault;
  std::vector<std::int32_t> old = std::move(entry.children);
  entry.children.clear();
  for (std::int32_t child : old) remove_locked(child);
  // New children take fresh numbers even when they reuse an old id; the submenu keeps its own.
  add_locked(number, items);
  ++revision_;
  if (number_out) *number_out = number;
  return {};
}

NumberedMenuNode NumberedMenu::node_locked(std::int32_t number, int depth) const {
  const Entry& e = entries_.at(number);
  NumberedMenuNode out{number, e.kind, e.id, e.text, e.enabled, e.checked, {}, !e.children.empty()};
  if (depth != 0) {
    for (std::int32_t child : e.children) {
      // A negative depth is passed on unchanged, so it never runs out. With depth 1 the children
      // come back without their own children, but has_children still tells whether they have some.
      out.children.push_back(node_locked(child, depth < 0 ? depth : depth - 1));
    }
  }
  return out;
}

std::optional<NumberedMenuNode> NumberedMenu::node(std::int32_t number, int depth) const {
  std::lock_guard lock(mutex_);
  if (!entries_.count(number)) return std::nullopt;
  return node_locked(number, depth);
}

std::optional<std::string> NumberedMenu::activatable_id(std::int32_t number) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(number);
  if (it == entries_.end() || number == 0) return std::nullopt;
  const Entry& e = it->second;
  if ((e.kind != Kind::item && e.kind != Kind::check) || !e.enabled) return std::nullopt;
  return e.id;
}

std::optional<std::int32_t> NumberedMenu::number_of(const std::string& id) const {
  std::lock_guard lock(mutex_);
  auto it = numbers_.find(id);
  if (it == numbers_.end()) return std::nullopt;
  return it->second;
}

std::uint32_t NumberedMenu::revision() const {
  std::lock_guard lock(mutex_);
  return revision_;
}

Menu NumberedMenu::items_locked(std::int32_t number) const {
  Menu out;
  for (std::int32_t child : entries_.at(number).children) {
    const Entry& e = entries_.at(child);
    out.push_back({e.kind, e.id, e.text, e.accelerator, e.enabled, e.checked, items_locked(child)});
  }
  return out;
}

Menu NumberedMenu::items() const {
  std::lock_guard lock(mutex_);
  return items_locked(0);
}

}  // namespace qm::platform
