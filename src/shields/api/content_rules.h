#pragma once

#include <string>
#include <string_view>

namespace qm::shields {

// The content-blocker rules of one list set, each a compact JSON array text ("[]" when its
// conversion failed): `network` holds the ads and privacy rules other than element hiding,
// `cosmetic` their element hiding with the exceptions, `annoyances` every annoyance rule.
struct ContentRules {
  std::string version;  // the set's version, as the engines built with them carry it
  std::string network;
  std::string cosmetic;
  std::string annoyances;
  // Only the set's most common blocks, with all its exceptions ("network" alone, the others
  // "[]"): sent ahead of the whole set, for tabs that have no lists yet.
  bool common_only = false;
};

// Which groups a tab loads at a shields level: "off" none, "standard" network and cosmetic,
// "aggressive" all three. Any other text counts as "standard", so that protection stays on.
struct RuleGroups {
  bool network = false;
  bool cosmetic = false;
  bool annoyances = false;
  bool operator==(const RuleGroups&) const = default;
};

inline RuleGroups rule_groups_for_level(std::string_view level) {
  if (level == "off") return {};
  if (level == "aggressive") return {true, true, true};
  return {true, true, false};
}

}  // namespace qm::shields
