#pragma once

// Content-blocker rules before they are written: their trigger's fields, so that rules of one
// group that differ only in sites, types or party merge into one, and rules another covers go.
// Internal to the conversion.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shields/filters/content_rules.h"

namespace qm::shields::filters {

// WebKit resource types as bits, in the order a rule names them.
enum WebKitType : std::uint16_t {
  kStyleSheet = 1u << 0,
  kScript = 1u << 1,
  kImage = 1u << 2,
  kFont = 1u << 3,
  kRaw = 1u << 4,  // holds kOther, kFetch and kWebsocket
  kOther = 1u << 5,
  kFetch = 1u << 6,
  kPing = 1u << 7,
  kMedia = 1u << 8,
  kWebsocket = 1u << 9,
  kSvgDocument = 1u << 10,
  kDocument = 1u << 11,
};

enum class RuleAction : std::uint8_t { block, ignore, hide };

struct RuleDraft {
  RuleAction action = RuleAction::block;
  std::string selector;  // of a hiding rule
  std::string url_filter;
  bool case_sensitive = false;
  std::uint8_t load_type = 0;      // bit 0 first-party, bit 1 third-party; 0: either
  std::uint8_t context = 0;        // bit 0 top-frame, bit 1 child-frame; 0: any frame
  std::uint16_t types = 0;         // WebKitType bits; 0: every type
  bool unless = false;             // `sites` are "unless-domain", else "if-domain"
  std::vector<std::string> sites;  // names, each with its subdomains; empty: every site
  // Of a url-filter that starts at a host name ("||name" and then a separator): the name, and
  // whether the filter is that name alone ("||name^"), which then matches every URL of the
  // name and its subdomains.
  std::string host;
  bool whole_host = false;
  bool important = false;
  bool hiding_only = false;
  bool in_place = false;
};

// `name` is `site` or one of its subdomains.
bool is_under(std::string_view name, std::string_view site);
bool is_ascii(std::string_view text);

// Merges, within one group whose rules may stand in any order among themselves (blocks of one
// pass, hiding rules, a run of exceptions), the rules that one rule can say together, and drops
// those another of the group covers (one of the same url-filter, or of the whole host or a parent
// domain of a url-filter on a host). Keeps the first rule's place.
void merge_drafts(std::vector<RuleDraft>& drafts);

// Whether the draft can be written: its texts are UTF-8.
bool draft_writable(const RuleDraft& draft);

// The rule as compact JSON, keys in order; none when a text is not UTF-8.
std::optional<std::string> draft_json(const RuleDraft& draft);

// Appends the draft as a rule; false, and nothing appended, when it cannot be written.
bool append_rule(const RuleDraft& draft, std::vector<ContentRule>& out);

}  // namespace qm::shields::filters
