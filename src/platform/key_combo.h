#pragma once

#include <string>
#include <string_view>

#include "util/result.h"

namespace qm::platform {

// A key combination, for a window-menu accelerator or a system-wide shortcut. `key` is the
// canonical key name: an upper-case letter, a digit, "F1".."F24", or a named key ("Space",
// "Tab", "Enter", "Escape", "Backspace", "Delete", "Insert", "Home", "End", "PageUp",
// "PageDown", "Up", "Down", "Left", "Right", "Plus", "Minus", "Equal", "Comma", "Period",
// "Slash", "Semicolon", "Quote", "BracketLeft", "BracketRight", "Backslash", "Backquote").
struct KeyCombo {
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  bool super = false;
  std::string key;
  bool operator==(const KeyCombo&) const = default;
};

// The one rule the two users of combinations differ on. Menus are written in code, where
// platform spellings meet ("Ctrl+CmdOrCtrl+F" is Control); a global shortcut that names a
// modifier twice is refused, so that the fault is reported rather than guessed at.
enum class RepeatedModifiers { merged, refused };

// Parses "CommandOrControl+Shift+E", "Alt+Left", "F11", "Ctrl++", "Ctrl+=" and the like.
// Modifier and key names are case-insensitive; CommandOrControl, CmdOrCtrl, Command, Cmd,
// Control and Ctrl all mean the Control key here, Option is Alt and Meta is Super. A key may
// also be given as its character ("=", ",", "-", ...) and some by a second name ("Esc",
// "Return", "Del", "Ins", "ArrowUp", ...). Exactly one key is required, after the modifiers.
// The error names the fault: `invalid shortcut "TEXT": WHY`.
util::Result<KeyCombo> parse_key_combo(std::string_view text, RepeatedModifiers repeats);

// "Ctrl+Alt+Shift+Super+K" order, as menus show it.
std::string key_combo_text(const KeyCombo& combo);

}  // namespace qm::platform
