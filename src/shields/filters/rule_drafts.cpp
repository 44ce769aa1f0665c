// Merging and writing content-blocker rules. Two rules of a group merge only where one trigger
// matches exactly the loads either matched: the same url-filter with the sites united (if-domain),
// the excluded sites intersected (unless-domain), or the types or parties united while every
// other field is equal. A rule goes when another of the group matches every load it matches.

#include "shields/filters/rule_drafts.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <string_view>
#include <unordered_map>

namespace qm::shields::filters {

bool is_under(std::string_view name, std::string_view site) {
  return name == site || (name.size() > site.size() && name.ends_with(site) &&
                          name[name.size() - site.size() - 1] == '.');
}

namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHigh = 0x8080808080808080ull;

std::uint64_t load8(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

// The high bit of each byte of `w` that is below `n` (at most 0x80), for ASCII bytes.
constexpr std::uint64_t bytes_below(std::uint64_t w, std::uint8_t n) {
  return (w - n * kOnes) & ~w & kHigh;
}

// The high bit of each byte of `w` that equals `c`.
constexpr std::uint64_t bytes_equal(std::uint64_t w, char c) {
  const std::uint64_t x = w ^ (static_cast<unsigned char>(c) * kOnes);
  return (x - kOnes) & ~x & kHigh;
}

// The length of the leading run of `text` that is ASCII, eight bytes a step.
std::size_t ascii_run(std::string_view text) {
  std::size_t i = 0;
  while (i + 8 <= text.size() && (load8(text.data() + i) & kHigh) == 0) i += 8;
  while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
  return i;
}

}  // namespace

bool is_ascii(std::string_view text) {
  return ascii_run(text) == text.size();
}

namespace {

constexpr std::uint16_t kInRaw = kOther | kFetch | kWebsocket;

constexpr std::string_view kResourceTypeNames[] = {
    "style-sheet", "script", "image", "font",      "raw",          "other",
    "fetch",       "ping",   "media", "websocket", "svg-document", "document"};

std::uint16_t expand(std::uint16_t types) {
  return types & kRaw ? types | kInRaw : types;
}

bool related(std::string_view a, std::string_view b) {
  return is_under(a, b) || is_under(b, a);
}

bool under_any(std::string_view name, const std::vector<std::string>& sites) {
  for (const std::string& s : sites) {
    if (is_under(name, s)) return true;
  }
  return false;
}

// Sorted, once each, without a name another entry holds.
void tidy(std::vector<std::string>& sites) {
  std::sort(sites.begin(), sites.end());
  sites.erase(std::unique(sites.begin(), sites.end()), sites.end());
  if (sites.size() < 2) return;
  std::vector<std::string> kept;
  kept.reserve(sites.size());
  for (std::string& s : sites) {
    bool held = false;
    // A parent name is a suffix of its subdomain: look its dot-separated tails up.
    for (std::size_t dot = s.find('.'); dot != std::string::npos && !held;
         dot = s.find('.', dot + 1)) {
      held = std::binary_search(sites.begin(), sites.end(), s.substr(dot + 1));
    }
    if (!held) kept.push_back(std::move(s));
  }
  sites = std::move(kept);
}

// The sites where both lists' loads are excluded: each entry held by the other list.
std::vector<std::string> intersect(const std::vector<std::string>& a,
                                   const std::vector<std::string>& b) {
  std::vector<std::string> out;
  for (const std::string& s : a) {
    if (under_any(s, b)) out.push_back(s);
  }
  for (const std::string& s : b) {
    if (under_any(s, a)) out.push_back(s);
  }
  tidy(out);
  return out;
}

// Every site where `b` applies, `a` applies too.
bool sites_cover(const RuleDraft& a, const RuleDraft& b) {
  if (a.sites.empty()) return true;
  if (b.sites.empty()) return false;
  if (!a.unless && !b.unless) {
    for (const std::string& s : b.sites) {
      if (!under_any(s, a.sites)) return false;
    }
    return true;
  }
  if (a.unless && b.unless) {
    for (const std::string& s : a.sites) {
      if (!under_any(s, b.sites)) return false;
    }
    return true;
  }
  if (a.unless && !b.unless) {
    for (const std::string& s : b.sites) {
      for (const std::string& t : a.sites) {
        if (related(s, t)) return false;
      }
    }
    return true;
  }
  return false;
}

// `a` matches every load `b` matches (the same url-filter, case and action assumed).
bool covers(const RuleDraft& a, const RuleDraft& b) {
  if (a.load_type && a.load_type != b.load_type) return false;
  if (a.context && a.context != b.context) return false;
  if (a.types && (!b.types || (expand(b.types) & ~expand(a.types)))) return false;
  return sites_cover(a, b);
}

bool same_sites(const RuleDraft& a, const RuleDraft& b) {
  return a.unless == b.unless && a.sites == b.sites;
}

// Folds `b` into `a` when one rule says both; false when they stay two rules.
bool fold(RuleDraft& a, const RuleDraft& b) {
  if (covers(a, b)) return true;
  if (covers(b, a)) {
    a = b;
    return true;
  }
  const bool same_shape = a.load_type == b.load_type && a.context == b.context;
  if (same_shape && a.types == b.types && a.unless == b.unless) {
    // Both have sites here (a rule without sites would cover the other).
    if (a.unless) {
      a.sites = intersect(a.sites, b.sites);
      if (a.sites.empty()) a.unless = false;  // no site excluded by both: every site
    } else {
      a.sites.insert(a.sites.end(), b.sites.begin(), b.sites.end());
      tidy(a.sites);
    }
    return true;
  }
  if (same_shape && same_sites(a, b)) {
    a.types |= b.types;  // neither is 0: that one would cover the other
    if (a.types & kRaw) a.types &= ~kInRaw;
    return true;
  }
  if (a.context == b.context && a.types == b.types && same_sites(a, b)) {
    a.load_type = 0;  // one first-party, the other third-party
    return true;
  }
  return false;
}

// Rules of one url-filter, case, action and selector, merged among themselves until no two fold.
std::vector<RuleDraft> merge_bucket(std::vector<RuleDraft> bucket) {
  // Past this many distinct rules of one url-filter the pairwise folding costs more than it saves.
  constexpr std::size_t kMaxKept = 256;
  bool changed = true;
  while (changed && bucket.size() > 1) {
    changed = false;
    std::vector<RuleDraft> kept;
    for (RuleDraft& d : bucket) {
      bool folded = false;
      for (std::size_t k = 0; k < kept.size() && k < kMaxKept && !folded; ++k) {
        folded = fold(kept[k], d);
      }
      if (folded) {
        changed = true;
      } else {
        kept.push_back(std::move(d));
      }
    }
    bucket = std::move(kept);
  }
  return bucket;
}

bool valid_utf8(std::string_view s) {
  for (std::size_t i = ascii_run(s); i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t n = 0;
    if (c >= 0xc2 && c <= 0xdf) {
      n = 1;
    } else if (c >= 0xe0 && c <= 0xef) {
      n = 2;
    } else if (c >= 0xf0 && c <= 0xf4) {
      n = 3;
    } else {
      return false;
    }
    if (s.size() - i <= n) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
    }
    const auto c1 = static_cast<unsigned char>(s[i + 1]);
    if ((c == 0xe0 && c1 < 0xa0) || (c == 0xed && c1 >= 0xa0) || (c == 0xf0 && c1 < 0x90) ||
        (c == 0xf4 && c1 >= 0x90)) {
      return false;
    }
    i += n + 1;
  }
  return true;
}

// Writes one rule into a scratch buffer of the thread sized for its worst case, so that its text
// is built without growing and copied out once.
class RuleWriter {
 public:
  explicit RuleWriter(std::size_t bound) {
    thread_local std::vector<char> scratch;
    if (scratch.size() < bound) scratch.resize(bound);
    begin_ = at_ = scratch.data();
  }
  // A JSON string's worst case: every byte written as "\u00XX".
  static std::size_t string_bound(std::size_t size) { return 6 * size + 2; }

  void raw(std::string_view s) {
    if (s.empty()) return;  // an empty view may hold no pointer
    std::memcpy(at_, s.data(), s.size());
    at_ += s.size();
  }
  void put(char c) { *at_++ = c; }
  // A JSON string; the runs that need no escape are copied whole.
  void string(std::string_view s, std::string_view prefix = {}) {
    static constexpr char kHex[] = "0123456789abcdef";
    put('"');
    raw(prefix);
    std::size_t run = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
      // Eight bytes a step past those that need no escape (printable ASCII but '"' and '\\').
      while (i + 8 <= s.size()) {
        const std::uint64_t w = load8(s.data() + i);
        if ((w & kHigh) || bytes_below(w, 0x20) || bytes_equal(w, '"') || bytes_equal(w, '\\')) {
          break;
        }
        i += 8;
      }
      if (i == s.size()) break;
      const auto u = static_cast<unsigned char>(s[i]);
      if (u >= 0x20 && u != '"' && u != '\\') continue;
      raw(s.substr(run, i - run));
      run = i + 1;
      if (u >= 0x20) {
        put('\\');
        put(s[i]);
      } else {
        raw("\\u00");
        put(kHex[u >> 4]);
        put(kHex[u & 15]);
      }
    }
    raw(s.substr(run));
    put('"');
  }
  // "key":["name",...], of the names whose bits are set.
  template <std::size_t N>
  void names(std::string_view key, const std::array<std::string_view, N>& names,
             std::uint8_t bits) {
    put('"');
    raw(key);
    raw("\":[");
    bool first = true;
    for (std::size_t k = 0; k < N; ++k) {
      if (!(bits & (1u << k))) continue;
      if (!first) put(',');
      first = false;
      put('"');
      raw(names[k]);
      put('"');
    }
    raw("],");
  }
  std::string text() const { return std::string(begin_, at_); }

 private:
  char* begin_ = nullptr;
  char* at_ = nullptr;
};

// The flags and action that rules must share to stand for one another.
std::uint8_t group_flags(const RuleDraft& d) {
  return static_cast<std::uint8_t>(static_cast<unsigned>(d.action) | (d.important ? 4 : 0) |
                                   (d.hiding_only ? 8 : 0) | (d.in_place ? 16 : 0));
}

std::uint64_t mix_hash(std::uint64_t h, std::uint64_t v) {
  h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  return h;
}

// A site of whole-host rules with the flags they share.
struct HostKey {
  std::uint8_t flags;
  std::string_view host;
  bool operator==(const HostKey&) const = default;
};
struct HostKeyHash {
  std::size_t operator()(const HostKey& k) const {
    return mix_hash(std::hash<std::string_view>()(k.host), k.flags);
  }
};

// Drops the rules on a host that a whole-host rule of the host or a parent domain covers: every
// URL such a filter matches, the whole-host filter matches too.
void drop_under_whole_hosts(std::vector<RuleDraft>& drafts) {
  // Views of the drafts' hosts: the drafts stay where they are until the map is gone.
  std::unordered_map<HostKey, std::vector<std::size_t>, HostKeyHash> whole;
  for (std::size_t i = 0; i < drafts.size(); ++i) {
    const RuleDraft& d = drafts[i];
    if (d.whole_host && !d.case_sensitive && !d.in_place) {
      whole[{group_flags(d), d.host}].push_back(i);
    }
  }
  if (whole.empty()) return;
  std::vector<bool> dropped(drafts.size());
  for (std::size_t i = 0; i < drafts.size(); ++i) {
    const RuleDraft& d = drafts[i];
    if (d.host.empty() || d.in_place) continue;
    const std::uint8_t flags = group_flags(d);
    // The host itself (unless this is its whole-host rule: those merged already), then each
    // parent domain.
    const std::string_view host = d.host;
    const auto look = [&](std::string_view name) {
      const auto found = whole.find({flags, name});
      if (found == whole.end()) return;
      for (std::size_t k : found->second) {
        if (k != i && !dropped[k] && covers(drafts[k], d)) dropped[i] = true;
      }
    };
    if (!d.whole_host) look(host);
    for (std::size_t dot = host.find('.'); dot != std::string_view::npos && !dropped[i];
         dot = host.find('.', dot + 1)) {
      look(host.substr(dot + 1));
    }
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < drafts.size(); ++i) {
    if (dropped[i]) continue;
    if (kept != i) drafts[kept] = std::move(drafts[i]);
    ++kept;
  }
  drafts.resize(kept);
}

}  // namespace

void merge_drafts(std::vector<RuleDraft>& drafts) {
  if (drafts.size() < 2) return;
  // Buckets of one url-filter, selector, flags and case, numbered in order of their first rule;
  // found in a flat table by a rule of the bucket, so that no key is built or allocated.
  const auto hash = [&](const RuleDraft& d) {
    std::uint64_t h = std::hash<std::string_view>()(d.url_filter);
    h = mix_hash(h, std::hash<std::string_view>()(d.selector));
    return mix_hash(h, group_flags(d) | (d.case_sensitive ? 32 : 0));
  };
  const auto same = [](const RuleDraft& x, const RuleDraft& y) {
    return x.url_filter == y.url_filter && x.selector == y.selector &&
           group_flags(x) == group_flags(y) && x.case_sensitive == y.case_sensitive;
  };
  struct Slot {
    std::uint64_t hash = 0;
    std::uint32_t first = 0;            // a rule of the bucket
    std::uint32_t bucket = UINT32_MAX;  // UINT32_MAX: empty
  };
  std::size_t table_size = 16;
  while (table_size < drafts.size() * 2) table_size *= 2;
  std::vector<Slot> table(table_size);
  std::vector<std::uint32_t> bucket(drafts.size());
  std::vector<std::uint32_t> sizes;
  for (std::size_t i = 0; i < drafts.size(); ++i) {
    const auto next = static_cast<std::uint32_t>(sizes.size());
    std::uint32_t b = next;
    // An in-place rule stands where it is: never merged.
    if (!drafts[i].in_place) {
      const std::uint64_t h = hash(drafts[i]);
      std::size_t s = (h ^ (h >> 31)) & (table_size - 1);
      while (table[s].bucket != UINT32_MAX &&
             (table[s].hash != h || !same(drafts[table[s].first], drafts[i]))) {
        s = (s + 1) & (table_size - 1);
      }
      if (table[s].bucket == UINT32_MAX) {
        table[s] = {h, static_cast<std::uint32_t>(i), next};
      } else {
        b = table[s].bucket;
      }
    }
    if (b == next) sizes.push_back(0);
    ++sizes[b];
    bucket[i] = b;
  }
  // Each bucket's rules in order, laid end to end.
  std::vector<std::uint32_t> starts(sizes.size() + 1, 0);
  for (std::size_t b = 0; b < sizes.size(); ++b) starts[b + 1] = starts[b] + sizes[b];
  std::vector<std::uint32_t> members(drafts.size());
  {
    std::vector<std::uint32_t> filled(starts.begin(), starts.end() - 1);
    for (std::size_t i = 0; i < drafts.size(); ++i) {
      members[filled[bucket[i]]++] = static_cast<std::uint32_t>(i);
    }
  }
  std::vector<RuleDraft> out;
  out.reserve(drafts.size());
  for (std::size_t b = 0; b < sizes.size(); ++b) {
    if (sizes[b] == 1) {
      out.push_back(std::move(drafts[members[starts[b]]]));
      continue;
    }
    std::vector<RuleDraft> rules;
    rules.reserve(sizes[b]);
    for (std::uint32_t k = starts[b]; k < starts[b + 1]; ++k) {
      rules.push_back(std::move(drafts[members[k]]));
    }
    for (RuleDraft& d : merge_bucket(std::move(rules))) out.push_back(std::move(d));
  }
  drafts = std::move(out);
  drop_under_whole_hosts(drafts);
}

bool draft_writable(const RuleDraft& d) {
  return valid_utf8(d.selector) && valid_utf8(d.url_filter);
}

std::optional<std::string> draft_json(const RuleDraft& d) {
  if (!draft_writable(d)) return std::nullopt;
  // The fixed keys take less than 512 bytes.
  std::size_t bound = 512 + RuleWriter::string_bound(d.selector.size()) +
                      RuleWriter::string_bound(d.url_filter.size());
  for (const std::string& site : d.sites) bound += RuleWriter::string_bound(site.size() + 1) + 1;
  RuleWriter out(bound);
  out.raw("{\"action\":{");
  if (d.action == RuleAction::hide) {
    out.raw("\"selector\":");
    out.string(d.selector);
    out.raw(",\"type\":\"css-display-none\"");
  } else {
    out.raw(d.action == RuleAction::block ? "\"type\":\"block\""
                                          : "\"type\":\"ignore-previous-rules\"");
  }
  out.raw("},\"trigger\":{");
  const auto sites = [&] {
    out.put('[');
    for (std::size_t i = 0; i < d.sites.size(); ++i) {
      if (i) out.put(',');
      out.string(d.sites[i], "*");
    }
    out.raw("],");
  };
  if (!d.sites.empty() && !d.unless) {
    out.raw("\"if-domain\":");
    sites();
  }
  static constexpr std::array<std::string_view, 2> kContexts{"top-frame", "child-frame"};
  static constexpr std::array<std::string_view, 2> kLoadTypes{"first-party", "third-party"};
  if (d.context) out.names("load-context", kContexts, d.context);
  if (d.load_type) out.names("load-type", kLoadTypes, d.load_type);
  if (d.types) {
    out.raw("\"resource-type\":[");
    bool first = true;
    for (int k = 0; k < static_cast<int>(std::size(kResourceTypeNames)); ++k) {
      if (!(d.types & (1u << k))) continue;
      if ((d.types & kRaw) && ((1u << k) & kInRaw)) continue;
      if (!first) out.put(',');
      first = false;
      out.put('"');
      out.raw(kResourceTypeNames[k]);
      out.put('"');
    }
    out.raw("],");
  }
  if (!d.sites.empty() && d.unless) {
    out.raw("\"unless-domain\":");
    sites();
  }
  out.raw("\"url-filter\":");
  out.string(d.url_filter);
  if (d.case_sensitive) out.raw(",\"url-filter-is-case-sensitive\":true");
  out.raw("}}");
  return out.text();
}

bool append_rule(const RuleDraft& d, std::vector<ContentRule>& out) {
  auto text = draft_json(d);
  if (!text) return false;
  ContentRule rule;
  rule.action_type = d.action == RuleAction::block    ? "block"
                     : d.action == RuleAction::ignore ? "ignore-previous-rules"
                                                      : "css-display-none";
  rule.important = d.important;
  rule.hiding_only = d.hiding_only;
  rule.in_place = d.in_place;
  rule.json = std::move(*text);
  out.push_back(std::move(rule));
  return true;
}

}  // namespace qm::shields::filters
