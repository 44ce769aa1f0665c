#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace qm::platform {

// One entry of a menu: a window's menu bar, a pop-up menu or the tray's menu. Ids are what the
// menu handler receives. The tray asks more (numbered_menu.h): every entry but a separator has
// a non-empty id, unique in the menu.
struct MenuItem {
  enum class Kind { item, check, separator, submenu };
  Kind kind = Kind::item;
  std::string id;
  std::string text;
  // A key combination as parse_key_combo reads it ("CmdOrCtrl+Shift+N"); empty for none.
  // Window menus only: the tray shows none.
  std::string accelerator;
  bool enabled = true;
  bool checked = false;            // check items only
  std::vector<MenuItem> children;  // submenus only
  // Keys shown beside the text but not taken: a key combination that the focused web view
  // handles itself (window menus only; ignored when `accelerator` is set).
  std::string shown_keys;
  // The accelerator fires once per press: the repeats of a held key do nothing (a held Ctrl+S
  // saves once). Window menus only.
  bool once_per_press = false;

  static MenuItem item(std::string id, std::string text, std::string accelerator = {}) {
    return {Kind::item, std::move(id), std::move(text), std::move(accelerator), true, false, {}};
  }
  static MenuItem check(std::string id, std::string text, bool checked,
                        std::string accelerator = {}) {
    return {Kind::check, std::move(id), std::move(text), std::move(accelerator), true, checked, {}};
  }
  static MenuItem separator() { return {Kind::separator, {}, {}, {}, true, false, {}}; }
  // A submenu is never activated; its id lets its title and state change later (a window's
  // menu may leave it empty).
  static MenuItem submenu(std::string id, std::string text, std::vector<MenuItem> children) {
    return {Kind::submenu, std::move(id), std::move(text), {}, true, false, std::move(children)};
  }
  // The same entry, greyed out: `MenuItem::item("install", "Install").disabled()`.
  // The same entry, showing keys it does not take.
  MenuItem showing_keys(std::string keys) const {
    MenuItem out = *this;
    out.shown_keys = std::move(keys);
    return out;
  }
  // The same entry, firing once per press of its accelerator.
  MenuItem once() const {
    MenuItem out = *this;
    out.once_per_press = true;
    return out;
  }
  MenuItem disabled() const {
    MenuItem out = *this;
    out.enabled = false;
    return out;
  }
  bool operator==(const MenuItem&) const = default;
};

using Menu = std::vector<MenuItem>;

// Application-wide: every menu bar and pop-up menu item activation, with the window it came from.
using MenuHandler =
    std::function<void(const std::string& window_label, const std::string& item_id)>;

}  // namespace qm::platform
