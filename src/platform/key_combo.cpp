/*
 * Reads shortcut texts such as "Ctrl+Shift+A" into a key combination and writes them back in one
 * fixed form. Parsing splits the text at the plus signs, takes the parts before the last as
 * modifiers and the last as the key, and maps spellings to canonical names regardless of case. The
 * first part that does not fit ends the parse with an error quoting the whole text.
 */
#include "platform/key_combo.h"

#include <array>
#include <cctype>
#include <vector>

namespace qm::platform {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Every named key with its other lower-case spellings (its character, where it has one).
struct NamedKey {
  std::string_view name;
  // Compared with a lowered token as they stand, so they must be written in lower case. Unused
  // slots stay empty and are skipped.
  std::array<std::string_view, 2> spellings;
};
constexpr NamedKey kNamedKeys[] = {
    {"Plus", {"+"}},
    {"Minus", {"-"}},
    {"Equal", {"="}},
    {"Comma", {","}},
    {"Period", {"."}},
    {"Slash", {"/"}},
    {"Semicolon", {";"}},
    {"Quote", {"'"}},
    {"BracketLeft", {"["}},
    {"BracketRight", {"]"}},
    {"Backslash", {"\\"}},
    {"Backquote", {"`"}},
    {"Space", {}},
    {"Tab", {}},
    {"Enter", {"return"}},
    {"Escape", {"esc"}},
    {"Backspace", {}},
    {"Delete", {"del"}},
    {"Insert", {"ins"}},
    {"Home", {}},
    {"End", {}},
    {"PageUp", {}},
    {"PageDown", {}},
    {"Up", {"arrowup"}},
    {"Down", {"arrowdown"}},
    {"Left", {"arrowleft"}},
    {"Right", {"arrowright"}},
};

// The canonical key name, or empty when `token` names no key.
std::string canonical_key(std::string_view token) {
  if (token.size() == 1 && std::isalnum(static_cast<unsigned char>(token[0]))) {
    return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(token[0]))));
  }
  std::string l = lower(token);
  // F1..F24, without a leading zero.
  if (l.size() >= 2 && l.size() <= 3 && l[0] == 'f' && l[1] != '0' &&
      std::isdigit(static_cast<unsigned char>(l[1])) &&
      (l.size() == 2 || std::isdigit(static_cast<unsigned char>(l[2])))) {
    // At most two digits get here, so stoi cannot overflow. "f12" gives "F12", while "f25" gives
    // an empty name and is reported as an unknown key.
    int n = std::stoi(l.substr(1));
    return n <= 24 ? "F" + std::to_string(n) : std::string();
  }
  for (const auto& k : kNamedKeys) {
    if (l == lower(k.name)) return std::string(k.name);
    for (std::string_view s : k.spellings) {
      if (!s.empty() && l == s) return std::string(k.name);
    }
  }
  return {};
}

// Splits on '+'; a '+' standing where the key is expected is the plus key itself ("Ctrl++").
std::vector<std::string_view> split(std::string_view text) {
  // Views into the caller's text, which has to outlive them.
  std::vector<std::string_view> tokens;
  size_t start = 0;
  while (true) {
    size_t plus = text.find('+', start);
    // In "Ctrl++" the second search starts at the last '+', giving "Ctrl" and "+". "Ctrl+" instead
    // leaves an empty last part, which the parser refuses.
    if (plus == start && plus + 1 == text.size()) {
      tokens.push_back(text.substr(plus));
      break;
    }
    if (plus == std::string_view::npos) {
      tokens.push_back(text.substr(start));
      break;
    }
    tokens.push_back(text.substr(start, plus - start));
    start = plus + 1;
  }
  return tokens;
}

// Points at the flag inside `combo` that the token stands for, or null when it is no modifier.
// Command and Control share one flag, so "Cmd+Ctrl+K" counts as a repeated modifier.
bool* modifier_flag(KeyCombo& combo, std::string_view token) {
  std::string l = lower(token);
  if (l == "commandorcontrol" || l == "cmdorctrl" || l == "command" || l == "cmd" ||
      l == "control" || l == "ctrl") {
    return &combo.ctrl;
  }
  if (l == "alt" || l == "option") return &combo.alt;
  if (l == "shift") return &combo.shift;
  if (l == "super" || l == "meta") return &combo.super;
  return nullptr;
}

}  // namespace

util::Result<KeyCombo> parse_key_combo(std::string_view text, RepeatedModifiers repeats) {
  auto fail = [&](std::string why) {
    return util::fail("invalid shortcut \"" + std::string(text) + "\": " + std::move(why));
  };
  if (text.empty()) return fail("empty");
  const std::vector<std::string_view> tokens = split(text);
  KeyCombo out;
  for (size_t i = 0; i < tokens.size(); ++i) {
    std::string_view token = tokens[i];
    if (token.empty()) return fail("empty part");
    const bool last = i + 1 == tokens.size();
    if (bool* flag = modifier_flag(out, token)) {
      if (last) return fail("no key after the modifiers");
      if (*flag && repeats == RepeatedModifiers::refused) {
        return fail("modifier \"" + std::string(token) + "\" given twice");
      }
      *flag = true;
      continue;
    }
    // Looked up before the position is checked, to pick the right message: "A+B" has more than one
    // key, "Foo+B" an unknown modifier.
    std::string key = canonical_key(token);
    if (!last) {
      if (key.empty()) return fail("unknown modifier \"" + std::string(token) + "\"");
      return fail("more than one key");
    }
    if (key.empty()) return fail("unknown key \"" + std::string(token) + "\"");
    out.key = std::move(key);
  }
  return out;
}

// The modifier order is fixed, whatever order was parsed: "shift+cmd+a" comes back as
// "Ctrl+Shift+A". The plus key is written "Plus", which parses again without the special case in
// split().
std::string key_combo_text(const KeyCombo& combo) {
  std::string out;
  if (combo.ctrl) out += "Ctrl+";
  if (combo.alt) out += "Alt+";
  if (combo.shift) out += "Shift+";
  if (combo.super) out += "Super+";
  return out + combo.key;
}

}  // namespace qm::platform
