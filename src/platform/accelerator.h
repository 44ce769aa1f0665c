#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qm::platform {

struct Accelerator {
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool super = false;
  // A single upper-case letter or digit, or a key name such as "F5", "Plus", "Minus", "Tab",
  // "Left", "Escape", "Delete" (as given, first letter upper-case).
  std::string key;
  bool operator==(const Accelerator&) const = default;
};

// Parses "CmdOrCtrl+Shift+N", "Alt+Left", "F11", "CommandOrControl+=" and the like. Modifier
// names are case-insensitive and may repeat; exactly one key is required. nullopt when it does
// not parse.
std::optional<Accelerator> parse_accelerator(std::string_view text);

}  // namespace qm::platform
