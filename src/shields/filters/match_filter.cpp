#include "shields/filters/match_filter.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

namespace qm::shields::filters {
namespace {

// Glob match of `p` against `t`; "*" matches any run, "^" a separator or the end. With
// `floating` the match may start anywhere (an implicit leading "*"), without `to_end` the text
// may go on after it. Backtracking only to the last "*" keeps this O(|p|·|t|).
bool glob(std::string_view p, std::string_view t, bool floating, bool to_end) {
  constexpr std::size_t kNone = std::string_view::npos;
  std::size_t i = 0;
  std::size_t j = 0;
  std::size_t star = floating ? 0 : kNone;  // pattern index just after the last "*"
  std::size_t mark = 0;
  while (true) {
    if (i == p.size() && (!to_end || j == t.size())) return true;
    if (i < p.size() && p[i] == '*') {
      star = ++i;
      mark = j;
      continue;
    }
    if (j < t.size() && i < p.size() && (p[i] == t[j] || (p[i] == '^' && is_separator(t[j])))) {
      ++i;
      ++j;
      continue;
    }
    if (j == t.size() && i < p.size() && p[i] == '^') {
      ++i;
      continue;
    }
    if (star == kNone || mark >= t.size()) return false;
    i = star;
    j = ++mark;
    // Only a place that holds the run's first literal can start it: skip straight to the next.
    if (i < p.size() && p[i] != '^' && p[i] != '*') {
      if (j >= t.size()) return false;
      const void* next = std::memchr(t.data() + j, p[i], t.size() - j);
      if (next == nullptr) return false;
      j = mark = static_cast<std::size_t>(static_cast<const char*>(next) - t.data());
    }
  }
}

// How often a character comes in URLs, roughly, from 9 (most) down: the search for a pattern's
// leading run looks for its rarest character, which most URLs hold seldom or never. Digits
// fill hashes and percent escapes ("%2f"), and "w" starts most hosts.
constexpr std::array<std::uint8_t, 256> kUrlFrequency = [] {
  std::array<std::uint8_t, 256> t{};
  t.fill(5);
  auto set = [&](std::string_view chars, std::uint8_t n) {
    for (char c : chars) t[static_cast<unsigned char>(c)] = n;
  };
  set("/.", 9);
  set("etaoinsrclmp-", 8);
  set("duhgfw=&_?%:0123456789", 7);
  set("bykv", 6);
  set("xjqz", 4);
  return t;
}();

std::uint8_t rarest_place(std::string_view run) {
  std::size_t best = 0;
  for (std::size_t i = 1; i < run.size() && i <= UINT8_MAX; ++i) {
    if (kUrlFrequency[static_cast<unsigned char>(run[i])] <
        kUrlFrequency[static_cast<unsigned char>(run[best])]) {
      best = i;
    }
  }
  return static_cast<std::uint8_t>(best);
}

// Where `run` first occurs in `text`, found by the run's character at `rare`.
std::size_t find_run(std::string_view text, std::string_view run, std::size_t rare) {
  if (run.size() > text.size()) return std::string_view::npos;
  const std::size_t after = run.size() - rare;  // the rare character and what follows it
  const char c = run[rare];
  for (std::size_t from = rare; from + after <= text.size();) {
    const void* hit = std::memchr(text.data() + from, c, text.size() - after + 1 - from);
    if (hit == nullptr) break;
    const auto at = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
    const char* start = text.data() + at - rare;
    if (start[0] == run[0] && std::memcmp(start, run.data(), run.size()) == 0) return at - rare;
    from = at + 1;
  }
  return std::string_view::npos;
}

}  // namespace

std::uint8_t url_frequency(char c) {
  return kUrlFrequency[static_cast<unsigned char>(c)];
}

MatchFilter MatchFilter::from(ParsedFilter&& f, TextArena& arena) {
  MatchFilter m;
  m.pattern = arena.keep(f.pattern);
  m.lead_size = static_cast<std::uint32_t>(
      std::min({m.pattern.find('*'), m.pattern.find('^'), m.pattern.size()}));
  m.lead_rare = rarest_place(m.pattern.substr(0, m.lead_size));
  m.regex = std::move(f.regex);
  m.types = f.types;
  m.methods = f.methods;
  m.party = f.party;
  m.permission = f.permission;
  m.kind = f.kind;
  m.effect = f.effect;
  m.flags = (f.host_anchor ? kHostAnchor : 0) | (f.left_anchor ? kLeftAnchor : 0) |
            (f.right_anchor ? kRightAnchor : 0) | (f.match_case ? kMatchCase : 0) |
            (f.important ? kImportant : 0) | (f.strict_first ? kStrictFirst : 0) |
            (f.strict_third ? kStrictThird : 0);
  if (!f.domains.empty() || !f.to.empty() || !f.denyallow.empty() || f.effect != Effect::None) {
    m.extras = std::make_unique<FilterExtras>();
    m.extras->domains = std::move(f.domains);
    m.extras->to = std::move(f.to);
    m.extras->denyallow = std::move(f.denyallow);
    m.extras->domains.index();
    m.extras->to.index();
    m.extras->denyallow.index();
    m.extras->redirect = std::move(f.redirect);
    m.extras->redirect_priority = f.redirect_priority;
    m.extras->removeparam = std::move(f.removeparam);
    m.extras->removeparam_regex = std::move(f.removeparam_regex);
    m.extras->removeparam_negated = f.removeparam_negated;
  }
  return m;
}

bool pattern_matches(const MatchFilter& f, const Request& r) {
  if (f.regex) return re2::RE2::PartialMatch(r.url(), *f.regex);
  std::string_view url = f.has(MatchFilter::kMatchCase) ? r.url() : r.url_lower();
  std::string_view p = f.pattern;
  bool to_end = f.has(MatchFilter::kRightAnchor);
  if (f.has(MatchFilter::kHostAnchor)) {
    // At the host's start or just after one of its dots.
    for (std::size_t at = r.host_begin(); at < r.host_end(); ++at) {
      if (at != r.host_begin() && url[at - 1] != '.') continue;
      if (glob(p, url.substr(at), false, to_end)) return true;
    }
    return false;
  }
  if (f.has(MatchFilter::kLeftAnchor)) return glob(p, url, false, to_end);
  if (p.empty()) return true;
  // Skip to the first place the pattern's leading literal run occurs.
  std::string_view lead = p.substr(0, f.lead_size);
  std::size_t at = lead.empty() ? 0 : find_run(url, lead, f.lead_rare);
  if (at == std::string_view::npos) return false;
  if (lead.size() == p.size() && !to_end) return true;  // the pattern is all literal
  return glob(p, url.substr(at), true, to_end);
}

bool pattern_matches_at(const MatchFilter& f, const Request& r, std::size_t start) {
  std::string_view url = f.has(MatchFilter::kMatchCase) ? r.url() : r.url_lower();
  if (start > url.size()) return false;
  if (f.has(MatchFilter::kHostAnchor)) {
    if (start < r.host_begin() || start >= r.host_end()) return false;
    if (start != r.host_begin() && url[start - 1] != '.') return false;
  } else if (f.has(MatchFilter::kLeftAnchor) && start != 0) {
    return false;
  }
  const std::string_view rest = url.substr(start);
  // Without "*" and "^" the pattern is the URL's very text there: compared whole, not globbed.
  if (f.lead_size == f.pattern.size()) {
    return f.has(MatchFilter::kRightAnchor) ? rest == f.pattern : rest.starts_with(f.pattern);
  }
  return glob(f.pattern, rest, false, f.has(MatchFilter::kRightAnchor));
}

bool MatchFilter::type_and_party_hold(const Request& r) const {
  if (!(types & (1u << static_cast<unsigned>(r.type())))) return false;
  return !party || (party & (r.third_party() ? 2 : 1));
}

bool MatchFilter::others_hold(const Request& r) const {
  if (methods && !(methods & (1u << static_cast<unsigned>(r.method())))) return false;
  if (has(kStrictFirst) && r.host() != r.source_host()) return false;
  if (has(kStrictThird) && r.host() == r.source_host()) return false;
  return true;
}

bool MatchFilter::sites_admit(const Request& r) const {
  if (!extras) return true;
  if (!extras->domains.empty() && !extras->domains.admits(r.source_host())) return false;
  if (!extras->to.empty() && !extras->to.admits(r.host())) return false;
  if (!extras->denyallow.empty() && extras->denyallow.covers(r.host())) return false;
  return true;
}

bool MatchFilter::applies(const Request& r) const {
  return type_and_party_hold(r) && applies_typed(r);
}

bool MatchFilter::applies_at(const Request& r, std::size_t start) const {
  return type_and_party_hold(r) && applies_at_typed(r, start);
}

bool MatchFilter::applies_typed(const Request& r) const {
  if (!others_hold(r)) return false;
  // A regular expression costs far more than the site lists.
  if (regex) return sites_admit(r) && pattern_matches(*this, r);
  return pattern_matches(*this, r) && sites_admit(r);
}

bool MatchFilter::applies_at_typed(const Request& r, std::size_t start) const {
  return others_hold(r) && pattern_matches_at(*this, r, start) && sites_admit(r);
}

}  // namespace qm::shields::filters
