#pragma once

#include <string>
#include <string_view>
#include <variant>

namespace qm::platform {

// A key combination for a system-wide shortcut. `key` is the canonical key name: an upper-case
// letter, a digit, "F1".."F24", a named key ("Space", "Tab", "Enter", "Escape", "Backspace",
// "Delete", "Insert", "Home", "End", "PageUp", "PageDown", "Up", "Down", "Left", "Right",
// "Plus", "Minus") or one punctuation character (= , . / ; ' [ ] \ `).
struct Shortcut {
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  bool super = false;
  std::string key;
  bool operator==(const Shortcut&) const = default;
};

// Parses "CommandOrControl+Shift+E", "Ctrl+Alt+N", "Super+F5" and the like. Modifier and key
// names are case-insensitive; CommandOrControl, CmdOrCtrl, Command, Cmd, Control and Ctrl all
// mean the Control key here. Answers the shortcut or an error text that names the fault.
std::variant<Shortcut, std::string> parse_shortcut(std::string_view text);

// "Ctrl+Alt+Shift+Super+K" order, as menus show it.
std::string shortcut_text(const Shortcut& shortcut);

}  // namespace qm::platform
