#pragma once

// Conversion of a debug FilterSet into WebKit content-blocker rules, and the split of a group of
// rules into lists that the web view's store accepts.

#include <cstddef>
#include <string>
#include <vector>

namespace qm::shields::filters {

class FilterSet;

struct ContentRule {
  // The action's "type": "block", "ignore-previous-rules" or "css-display-none".
  std::string action_type;
  bool important = false;  // a block that no exception may cancel: it goes after them
  std::string json;        // the rule as compact JSON: {"trigger": {...}, "action": {...}}
  // An exception that cancels element hiding alone: it stays out of lists of blocks.
  bool hiding_only = false;
  // An exception that cancels only the rules before it (the top-document pass, the exception of
  // the sites that switch generic hiding off), so a split keeps it in its place among them, not
  // with the other exceptions.
  bool in_place = false;
};

// An in-place exception for every top document: the blocks before it that take frames as
// "document" of any frame block no top document.
// Written as the rules are, keys in order.
inline constexpr char kTopDocumentPass[] =
    R"({"action":{"type":"ignore-previous-rules"},)"
    R"("trigger":{"load-context":["top-frame"],"resource-type":["document"],"url-filter":".*"}})";

struct Conversion {
  bool ok = false;  // false for a set made without the debug flag
  // In force order: blocks of frames and other types, the top-document pass, the other blocks;
  // generic element hiding, the exception for the sites that switch it off, site-specific hiding;
  // then the exceptions that cancel them, then the important blocks.
  std::vector<ContentRule> rules;
  std::vector<std::string> unconverted;  // texts of the filters the rule format cannot express
};

// How blocks name frames: `merged` with their other types, followed by the top-document pass;
// `apart`, one rule more each, for a list that also hides elements (the pass, matching every top
// document, would switch off its generic hiding).
enum class FramePass { merged, apart };
// Whether rules of one group that one trigger can say together become one rule (sites,
// excluded sites, types or parties united), and rules that another of the group covers, or
// that match no URL, are left out; `off` gives each filter its own rules, for comparison.
enum class Merge { on, off };
Conversion convert_to_content_rules(const FilterSet& set);
Conversion convert_to_content_rules(const FilterSet& set, FramePass frames);
Conversion convert_to_content_rules(const FilterSet& set, FramePass frames, Merge merge);

// WebKit refuses a list of more rules than this.
inline constexpr std::size_t kMaxRulesPerList = 150000;

// Splits one group's rules (in force order) into JSON array texts of fewer than `limit` rules
// each. An exception cancels only rules of its own list, so every list ends with all of the
// group's exceptions, followed only by important rules; an in-place exception follows, in each
// list, the rules before it and precedes those after it. Empty when the exceptions alone leave
// no room; "[]" alone for a group without rules.
std::vector<std::string> split_rule_lists(const std::vector<ContentRule>& rules,
                                          std::size_t limit = kMaxRulesPerList);

// The rules as one compact JSON array text.
std::string rules_json(const std::vector<ContentRule>& rules);

}  // namespace qm::shields::filters
