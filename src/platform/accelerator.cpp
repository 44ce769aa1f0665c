/*
 * Turns shortcut text such as "Ctrl+Shift+N" into an Accelerator with modifier flags and one
 * canonical key name. The text is cut at the plus signs, every part but the last has to be a
 * modifier, and the last goes through key_name. A single part that is not recognised makes the
 * whole result nullopt, so a half-filled value is never handed out.
 */
#include "platform/accelerator.h"

#include <array>
#include <cctype>
#include <utility>
#include <vector>

namespace qm::platform {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  // tolower is undefined for negative values other than EOF, so each char passes through unsigned
  // char first.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Canonical key names, looked up case-insensitively; the second form is an alias.
constexpr std::array<std::pair<std::string_view, std::string_view>, 30> kNamedKeys{{
    {"plus", "Plus"},
    {"minus", "Minus"},
    {"equal", "Equal"},
    {"comma", "Comma"},
    {"period", "Period"},
    {"slash", "Slash"},
    {"tab", "Tab"},
    {"space", "Space"},
    {"enter", "Enter"},
    {"return", "Enter"},
    {"escape", "Escape"},
    {"esc", "Escape"},
    {"backspace", "Backspace"},
    {"delete", "Delete"},
    {"insert", "Insert"},
    {"home", "Home"},
    {"end", "End"},
    {"pageup", "PageUp"},
    {"pagedown", "PageDown"},
    {"up", "Up"},
    {"down", "Down"},
    {"left", "Left"},
    {"right", "Right"},
    {"arrowup", "Up"},
    {"arrowdown", "Down"},
    {"arrowleft", "Left"},
    {"arrowright", "Right"},
    {"=", "Equal"},
    {"-", "Minus"},
    {",", "Comma"},
}};

std::optional<std::string> key_name(std::string_view part) {
  // Letters and digits become their own upper-case name; "=", "-" and "," fall through to the
  // table below.
  if (part.size() == 1) {
    unsigned char c = static_cast<unsigned char>(part[0]);
    if (std::isalnum(c)) return std::string(1, static_cast<char>(std::toupper(c)));
    if (part == ".") return "Period";
    if (part == "/") return "Slash";
  }
  std::string l = lower(part);
  for (const auto& [name, canon] : kNamedKeys)
    if (l == name) return std::string(canon);
  // Function keys: "f12" gives 1, then 1 * 10 + 2 = 12, while "f0" and "f25" are out of range. A
  // lone "f" was already answered as a letter.
  if (l.size() >= 2 && l.size() <= 3 && l[0] == 'f') {
    int n = 0;
    for (size_t i = 1; i < l.size(); ++i) {
      if (!std::isdigit(static_cast<unsigned char>(l[i]))) return std::nullopt;
      n = n * 10 + (l[i] - '0');
    }
    if (n >= 1 && n <= 24) return "F" + std::to_string(n);
  }
  return std::nullopt;
}

}  // namespace

std::optional<Accelerator> parse_accelerator(std::string_view text) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  // With `<=`, text that ends in a single plus still adds an empty last part: "Ctrl+" yields
  // "Ctrl" and "", and key_name refuses the empty one.
  while (start <= text.size()) {
    size_t plus = text.find('+', start);
    if (plus == std::string_view::npos) {
      parts.push_back(text.substr(start));
      break;
    }
    // "Ctrl++" names the plus key: an empty part right before the end.
    if (plus == start && plus + 1 == text.size()) {
      parts.push_back("plus");
      start = text.size() + 1;
      break;
    }
    parts.push_back(text.substr(start, plus - start));
    start = plus + 1;
  }
  if (parts.empty()) return std::nullopt;
  Accelerator acc;
  // Stops before the last part, so "F11" alone has no modifiers.
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    std::string m = lower(parts[i]);
    bool* flag = nullptr;
    if (m == "cmdorctrl" || m == "commandorcontrol" || m == "ctrl" || m == "control" ||
        m == "cmd" || m == "command")
      flag = &acc.ctrl;
    else if (m == "shift")
      flag = &acc.shift;
    else if (m == "alt" || m == "option")
      flag = &acc.alt;
    else if (m == "super" || m == "meta")
      flag = &acc.super;
    // "Ctrl+CmdOrCtrl+F" names Control twice, which is Control.
    if (flag == nullptr) return std::nullopt;
    *flag = true;
  }
  auto key = key_name(parts.back());
  if (!key) return std::nullopt;
  acc.key = *key;
  return acc;
}

}  // namespace qm::platform
