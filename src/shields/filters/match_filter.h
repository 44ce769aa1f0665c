#pragma once

// A network filter as the built engine keeps it: the fields every check reads inline, the rarer
// ones behind one pointer so that the many plain filters stay small. Internal to the engine.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "shields/filters/parsed_filter.h"
#include "shields/filters/request.h"
#include "shields/filters/text_arena.h"

namespace qm::shields::filters {

struct FilterExtras {
  DomainList domains;
  DomainList to;
  DomainList denyallow;
  std::string redirect;
  int redirect_priority = 0;
  std::string removeparam;
  std::shared_ptr<const re2::RE2> removeparam_regex;
  bool removeparam_negated = false;
};

struct MatchFilter {
  enum Flags : std::uint8_t {
    kHostAnchor = 1,
    kLeftAnchor = 2,
    kRightAnchor = 4,
    kMatchCase = 8,
    kImportant = 16,
    kStrictFirst = 32,
    kStrictThird = 64,
  };

  std::string_view pattern;  // in the arena of the set or engine that holds the filter
  std::shared_ptr<const re2::RE2> regex;
  std::unique_ptr<FilterExtras> extras;
  std::uint16_t types = 0;
  std::uint16_t methods = 0;
  std::uint8_t flags = 0;
  std::uint8_t party = 0;
  std::uint8_t permission = 0;
  FilterKind kind = FilterKind::Block;
  Effect effect = Effect::None;
  // The place in the leading run (below) of the character URLs hold least often, of its first
  // 256, which the search looks for. Beside the fields above, so that the filter stays as small.
  std::uint8_t lead_rare = 0;
  // The pattern's leading run without "*" or "^", which an unanchored match is searched by.
  std::uint32_t lead_size = 0;

  // The pattern is copied into `arena`.
  static MatchFilter from(ParsedFilter&& parsed, TextArena& arena);
  bool has(Flags f) const { return (flags & f) != 0; }
  // Every condition of the filter holds for the request.
  bool applies(const Request& request) const;
  // The same, with the pattern tried only at the URL's `start` (where an index key put it).
  bool applies_at(const Request& request, std::size_t start) const;
  // These two for a request whose type and party the caller has found the filter takes.
  bool applies_typed(const Request& request) const;
  bool applies_at_typed(const Request& request, std::size_t start) const;

 private:
  // Everything but the pattern: the type and party, and the rest.
  bool type_and_party_hold(const Request& request) const;
  bool others_hold(const Request& request) const;
  bool sites_admit(const Request& request) const;
};

// A network filter of a FilterSet, with what building an engine from it needs.
struct NetworkEntry {
  MatchFilter filter;
  std::uint64_t badfilter_key = 0;
  bool badfilter = false;
};

// How often a character comes in URLs, roughly, from 9 (most) down.
std::uint8_t url_frequency(char c);

// "^": anything but a letter, a digit or one of "_-.%"; it also matches the end of the URL.
inline bool is_separator(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return false;
  return c != '_' && c != '-' && c != '.' && c != '%';
}

// The pattern (with "*" and "^") at the URL, honouring the anchors.
bool pattern_matches(const MatchFilter& filter, const Request& request);
// The same for a match that begins at `start` (not for regular expressions).
bool pattern_matches_at(const MatchFilter& filter, const Request& request, std::size_t start);

}  // namespace qm::shields::filters
