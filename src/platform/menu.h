#pragma once

#include <functional>
#include <string>
#include <vector>

namespace qm::platform {

// One entry of a menu bar or a pop-up menu. Ids are what the menu handler receives.
struct MenuItem {
  enum class Kind { normal, check, separator, submenu };
  Kind kind = Kind::normal;
  std::string id;
  std::string text;
  // "CmdOrCtrl+Shift+N" style; empty for none. Cmd, CmdOrCtrl, CommandOrControl and Ctrl all
  // mean the Control key here.
  std::string accelerator;
  bool enabled = true;
  bool checked = false;
  std::vector<MenuItem> children;  // submenu only

  static MenuItem item(std::string id, std::string text, std::string accel = {}) {
    return {Kind::normal, std::move(id), std::move(text), std::move(accel), true, false, {}};
  }
  static MenuItem check(std::string id, std::string text, bool on, std::string accel = {}) {
    return {Kind::check, std::move(id), std::move(text), std::move(accel), true, on, {}};
  }
  static MenuItem separator() { return {Kind::separator, {}, {}, {}, true, false, {}}; }
  // A submenu's id (optional) lets its title and state change later; it is never activated.
  static MenuItem submenu(std::string text, std::vector<MenuItem> children, std::string id = {}) {
    return {Kind::submenu, std::move(id), std::move(text), {}, true, false, std::move(children)};
  }
};

using Menu = std::vector<MenuItem>;

// Application-wide: every menu bar and pop-up menu item activation, with the window it came from.
using MenuHandler =
    std::function<void(const std::string& window_label, const std::string& item_id)>;

}  // namespace qm::platform
