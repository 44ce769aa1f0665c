/*
 * Turns shortcut text into a Shortcut and back. Parsing cuts the text at each '+', matches every
 * part first against the modifier names and then against the key names, and stops at the first
 * fault with an error text. Since keys are stored under one canonical name, two spellings of a
 * combination compare equal.
 */
#include "platform/shortcut.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

namespace qm::platform {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  // The lambda takes unsigned char because std::tolower is undefined for negative char values.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Lower-case spellings accepted for each named key, first the canonical name.
struct NamedKey {
  const char* name;
  std::array<const char*, 3> aliases;
};
constexpr NamedKey kNamedKeys[] = {
    {"Space", {"space", nullptr, nullptr}},
    {"Tab", {"tab", nullptr, nullptr}},
    {"Enter", {"enter", "return", nullptr}},
    {"Escape", {"escape", "esc", nullptr}},
    {"Backspace", {"backspace", nullptr, nullptr}},
    {"Delete", {"delete", "del", nullptr}},
    {"Insert", {"insert", "ins", nullptr}},
    {"Home", {"home", nullptr, nullptr}},
    {"End", {"end", nullptr, nullptr}},
    {"PageUp", {"pageup", nullptr, nullptr}},
    {"PageDown", {"pagedown", nullptr, nullptr}},
    {"Up", {"up", nullptr, nullptr}},
    {"Down", {"down", nullptr, nullptr}},
    {"Left", {"left", nullptr, nullptr}},
    {"Right", {"right", nullptr, nullptr}},
    {"Plus", {"plus", nullptr, nullptr}},
    {"Minus", {"minus", nullptr, nullptr}},
};
// '-' is left out because canonical_key names it "Minus"; '+' is the separator and is handled
// while splitting.
constexpr std::string_view kPunctuation = "=,./;'[]\\`";

// The canonical key name, or empty when `token` names no key.
std::string canonical_key(std::string_view token) {
  if (token.size() == 1) {
    unsigned char c = static_cast<unsigned char>(token[0]);
    if (std::isalpha(c)) return std::string(1, static_cast<char>(std::toupper(c)));
    if (std::isdigit(c) || kPunctuation.find(token[0]) != std::string_view::npos) {
      return std::string(token);
    }
    if (token[0] == '-') return "Minus";
    return {};
  }
  std::string l = lower(token);
  // At most two digits can follow the 'f', so stoi cannot overflow; "f5" gives "F5", while "f05"
  // and "f25" are refused.
  if (l.size() <= 3 && l[0] == 'f' &&
      std::all_of(l.begin() + 1, l.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    int n = std::stoi(l.substr(1));
    if (l[1] != '0' && n >= 1 && n <= 24) return "F" + std::to_string(n);
    return {};
  }
  for (const auto& k : kNamedKeys) {
    for (const char* alias : k.aliases) {
      if (alias && l == alias) return k.name;
    }
  }
  return {};
}

}  // namespace

std::variant<Shortcut, std::string> parse_shortcut(std::string_view text) {
  auto fail = [&](std::string why) {
    return "invalid shortcut \"" + std::string(text) + "\": " + std::move(why);
  };
  if (text.empty()) return fail("empty");
  // Split on '+'; a '+' standing where a key is expected is the plus key itself.
  std::vector<std::string_view> tokens;
  size_t start = 0;
  // `<=` lets a trailing separator yield an empty part: "Ctrl+" becomes "Ctrl" and "", which is
  // refused below.
  while (start <= text.size()) {
    size_t plus = text.find('+', start);
    // In "Ctrl++" the second '+' is found right at `start` and ends the text, so the parts are
    // "Ctrl" and "Plus".
    if (plus == start && (plus + 1 == text.size())) {
      tokens.push_back("Plus");
      start = text.size() + 1;
      break;
    }
    if (plus == std::string_view::npos) {
      tokens.push_back(text.substr(start));
      break;
    }
    tokens.push_back(text.substr(start, plus - start));
    start = plus + 1;
  }
  Shortcut out;
  for (size_t i = 0; i < tokens.size(); ++i) {
    std::string_view token = tokens[i];
    if (token.empty()) return fail("empty part");
    bool last = i + 1 == tokens.size();
    std::string l = lower(token);
    // Points at the field of `out` this part sets; it stays null when the part is no modifier.
    bool* flag = nullptr;
    if (l == "commandorcontrol" || l == "cmdorctrl" || l == "command" || l == "cmd" ||
        l == "control" || l == "ctrl") {
      flag = &out.ctrl;
    } else if (l == "alt" || l == "option") {
      flag = &out.alt;
    } else if (l == "shift") {
      flag = &out.shift;
    } else if (l == "super" || l == "meta") {
      flag = &out.super;
    }
    if (flag) {
      if (last) return fail("no key after the modifiers");
      // Aliases share a flag, so "Ctrl+Cmd+K" fails here too.
      if (*flag) return fail("modifier \"" + std::string(token) + "\" given twice");
      *flag = true;
      continue;
    }
    std::string key = canonical_key(token);
    // Only the last part may be a key: "A+B" reports more than one key, "Foo+B" an unknown
    // modifier.
    if (!last) {
      if (key.empty()) return fail("unknown modifier \"" + std::string(token) + "\"");
      return fail("more than one key");
    }
    if (key.empty()) return fail("unknown key \"" + std::string(token) + "\"");
    out.key = std::move(key);
  }
  return out;
}

// The order is fixed whatever the input had: "shift+ctrl+e" comes back as "Ctrl+Shift+E". The plus
// key is written "Plus", so the text parses again.
std::string shortcut_text(const Shortcut& s) {
  std::string out;
  if (s.ctrl) out += "Ctrl+";
  if (s.alt) out += "Alt+";
  if (s.shift) out += "Shift+";
  if (s.super) out += "Super+";
  return out + s.key;
}

}  // namespace qm::platform
