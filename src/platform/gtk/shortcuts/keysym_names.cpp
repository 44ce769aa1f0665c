/*
 * Translates key names into X keysym names through a fixed table, then a rule for single capital
 * letters, and otherwise passes the name through.
 */
#include "platform/gtk/shortcuts/keysym_names.h"

#include <map>

namespace qm::platform::gtk {

std::string keysym_name(const std::string& key) {
  // Only names that differ from their keysym need an entry; the identical ones listed would pass
  // through anyway.
  static const std::map<std::string, std::string> names = {
      {"Space", "space"},
      {"Tab", "Tab"},
      {"Enter", "Return"},
      {"Escape", "Escape"},
      {"Backspace", "BackSpace"},
      {"Delete", "Delete"},
      {"Insert", "Insert"},
      {"Home", "Home"},
      {"End", "End"},
      {"PageUp", "Prior"},
      {"PageDown", "Next"},
      {"Up", "Up"},
      {"Down", "Down"},
      {"Left", "Left"},
      {"Right", "Right"},
      {"Plus", "plus"},
      {"Minus", "minus"},
      {"Equal", "equal"},
      {"Comma", "comma"},
      {"Period", "period"},
      {"Slash", "slash"},
      {"Semicolon", "semicolon"},
      {"Quote", "apostrophe"},
      {"BracketLeft", "bracketleft"},
      {"BracketRight", "bracketright"},
      {"Backslash", "backslash"},
      {"Backquote", "grave"},
  };
  if (auto it = names.find(key); it != names.end()) return it->second;
  if (key.size() == 1 && key[0] >= 'A' && key[0] <= 'Z') {
    // "Q" is 81, and 81 - 65 + 97 = 113 is "q", the keysym name of the unshifted key.
    return std::string(1, static_cast<char>(key[0] - 'A' + 'a'));
  }
  return key;  // digits and F1..F24 are their own keysym names
}

}  // namespace qm::platform::gtk
