#pragma once

// One filter line as the parser leaves it: the matcher's fields for network filters, the
// selector and sites for the forms kept only for conversion. Internal to the engine.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shields/filters/request.h"

namespace re2 {
class RE2;
}

namespace qm::shields::filters {

// A site list of `domain=`, `to=`, `denyallow=` or a cosmetic filter's prefix.
struct DomainList {
  struct Entry {
    std::string name;  // lower-case; for an entity ("name.*") the part before ".*"
    bool negated = false;
    bool entity = false;
  };
  std::vector<Entry> entries;
  bool has_positive = false;
  // Of a long list, once index() ran: each entry's name hash (entities apart) and place, sorted,
  // so that a check looks up the host's few parent domains instead of reading every entry.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> by_hash;
  bool has_entity = false;

  bool empty() const { return entries.empty(); }
  // Builds `by_hash` when the list is long enough to gain from it.
  void index();
  // The most specific entry that covers the host decides; when none does, the list admits the
  // host only if it has no positive entry.
  bool admits(std::string_view host) const;
  // Whether any entry covers the host, whatever its sign (denyallow's reading).
  bool covers(std::string_view host) const;
};

enum class FilterKind : std::uint8_t {
  Block,
  Exception,
  Cosmetic,           // `##`, `#?#`: element hiding
  CosmeticException,  // `#@#`
  Html,               // `##^`, `$$`
  Scriptlet,          // `##+js(...)`, `#%#`, `#$#`
  Other,              // a filter of an effect the matcher does not apply (kept for conversion)
};

// What a network filter does besides blocking or excepting.
enum class Effect : std::uint8_t { None, Redirect, RedirectRule, RemoveParam };

struct ParsedFilter {
  FilterKind kind = FilterKind::Block;
  Effect effect = Effect::None;
  std::string_view text;  // the line, in the set's copy of its list; kept only in debug sets

  // Network filters.
  std::string pattern;  // lower-cased unless match_case; no leading/trailing "*" left
  std::shared_ptr<const re2::RE2> regex;
  bool host_anchor = false;   // "||"
  bool left_anchor = false;   // "|" at the start
  bool right_anchor = false;  // "|" at the end
  bool match_case = false;
  bool important = false;
  bool badfilter = false;
  bool strict_first = false;
  bool strict_third = false;
  bool types_explicit = false;  // a type option was given
  std::uint16_t types = 0;      // bit per RequestType
  std::uint8_t party = 0;       // bit 0: first party, bit 1: third party; 0 means either
  std::uint16_t methods = 0;    // bit per Method; 0 means any
  DomainList domains;           // `domain=` / `from=`: the source page's host
  DomainList to;                // `to=`: the request's host
  DomainList denyallow;         // `denyallow=`: request hosts the filter spares
  std::string redirect;         // resource name of `$redirect`, `$redirect-rule`
  int redirect_priority = 0;
  std::string removeparam;  // "" bare; "name", "~name", "/re/", "~/re/"
  std::shared_ptr<const re2::RE2> removeparam_regex;
  bool removeparam_negated = false;
  std::uint8_t permission = 0;      // the list's mask
  std::uint64_t badfilter_key = 0;  // hash of the line without its `badfilter` option

  // Cosmetic forms.
  std::string selector;
  bool procedural = false;  // needs script: no content-blocker rule can express it
};

// An exception for the top document ("@@...$document") turns blocking off for every request of
// a page whose own URL it matches, besides excepting the document itself.
inline bool is_page_exception(FilterKind kind, Effect effect, std::uint16_t types) {
  return kind == FilterKind::Exception && effect == Effect::None &&
         (types & (1u << static_cast<unsigned>(RequestType::Document))) != 0;
}

enum class LineKind : std::uint8_t { Comment, Network, Cosmetic, Skipped, Other, Unsupported };

// How much of a cosmetic line is kept: `full` for conversion, `kind` (its kind alone) for a set
// that only matches requests. Network lines are read whole either way.
enum class Detail : std::uint8_t { full, kind };

// Classifies one line (without its line break); fills `out` for Network, Cosmetic and Other.
LineKind parse_filter_line(std::string_view line, std::uint8_t permission, ParsedFilter& out,
                           Detail detail = Detail::full);

}  // namespace qm::shields::filters
