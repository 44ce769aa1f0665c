// Merging and writing content-blocker rules. Two rules of a group merge only where one trigger
// matches exactly the loads either matched: the same url-filter with the sites united (if-domain),
// the excluded sites intersected (unless-domain), or the types or parties united while every
// other field is equal. A rule goes when another of the group matches every load it matches.

#include "shields/filters/rule_drafts.h"

#include <algorithm>
#include <initializer_list>
#include <unordered_map>

namespace qm::shields::filters {

bool is_under(std::string_view name, std::string_view site) {
  return name == site || (name.size() > site.size() && name.ends_with(site) &&
                          name[name.size() - site.size() - 1] == '.');
}

bool is_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

namespace {

constexpr std::uint16_t kInRaw = kOther | kFetch | kWebsocket;

constexpr const char* kTypeNames[] = {"style-sheet", "script",    "image",        "font",
                                      "raw",         "other",     "fetch",        "ping",
                                      "media",       "websocket", "svg-document", "document"};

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

void append_string(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      out += "\\u00";
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else {
      out += c;
    }
  }
  out += '"';
}

bool valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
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

void append_names(std::string& out, const char* key, std::initializer_list<const char*> names,
                  std::uint8_t bits) {
  out += '"';
  out += key;
  out += "\":[";
  bool first = true;
  int k = 0;
  for (const char* name : names) {
    if (bits & (1u << k++)) {
      if (!first) out += ',';
      first = false;
      out += '"';
      out += name;
      out += '"';
    }
  }
  out += "],";
}

// The flags and action that rules must share to stand for one another.
std::string group_key(const RuleDraft& d) {
  std::string key(1, static_cast<char>('0' + static_cast<int>(d.action)));
  key += d.important ? 'i' : '-';
  key += d.hiding_only ? 'h' : '-';
  key += d.in_place ? 'p' : '-';
  return key;
}

// Drops the rules on a host that a whole-host rule of the host or a parent domain covers: every
// URL such a filter matches, the whole-host filter matches too.
void drop_under_whole_hosts(std::vector<RuleDraft>& drafts) {
  std::unordered_map<std::string, std::vector<std::size_t>> whole;  // key + host
  for (std::size_t i = 0; i < drafts.size(); ++i) {
    const RuleDraft& d = drafts[i];
    if (d.whole_host && !d.case_sensitive && !d.in_place) {
      whole[group_key(d) + d.host].push_back(i);
    }
  }
  if (whole.empty()) return;
  std::vector<bool> dropped(drafts.size());
  for (std::size_t i = 0; i < drafts.size(); ++i) {
    const RuleDraft& d = drafts[i];
    if (d.host.empty() || d.in_place) continue;
    const std::string key = group_key(d);
    // The host itself (unless this is its whole-host rule: those merged already), then each
    // parent domain.
    std::vector<std::string> names;
    if (!d.whole_host) names.push_back(d.host);
    for (std::size_t dot = d.host.find('.'); dot != std::string::npos;
         dot = d.host.find('.', dot + 1)) {
      names.push_back(d.host.substr(dot + 1));
    }
    for (const std::string& name : names) {
      const auto found = whole.find(key + name);
      if (found == whole.end()) continue;
      for (std::size_t k : found->second) {
        if (k != i && !dropped[k] && covers(drafts[k], d)) dropped[i] = true;
      }
      if (dropped[i]) break;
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
  std::unordered_map<std::string, std::size_t> bucket_of;
  std::vector<std::vector<RuleDraft>> buckets;
  bucket_of.reserve(drafts.size());
  std::string key;
  for (RuleDraft& d : drafts) {
    key.assign(d.url_filter);
    key += '\0';
    key += d.selector;
    key += '\0';
    key += group_key(d);
    key += d.case_sensitive ? 'c' : 'i';
    // An in-place rule stands where it is: never merged.
    if (d.in_place) key += std::to_string(buckets.size());
    auto [at, fresh] = bucket_of.try_emplace(key, buckets.size());
    if (fresh) buckets.emplace_back();
    buckets[at->second].push_back(std::move(d));
  }
  drafts.clear();
  for (std::vector<RuleDraft>& bucket : buckets) {
    for (RuleDraft& d : merge_bucket(std::move(bucket))) drafts.push_back(std::move(d));
  }
  drop_under_whole_hosts(drafts);
}

std::optional<std::string> draft_json(const RuleDraft& d) {
  if (!valid_utf8(d.selector) || !valid_utf8(d.url_filter)) return std::nullopt;
  std::string out = "{\"action\":{";
  if (d.action == RuleAction::hide) {
    out += "\"selector\":";
    append_string(out, d.selector);
    out += ",\"type\":\"css-display-none\"";
  } else {
    out +=
        d.action == RuleAction::block ? "\"type\":\"block\"" : "\"type\":\"ignore-previous-rules\"";
  }
  out += "},\"trigger\":{";
  const auto sites = [&] {
    out += '[';
    for (std::size_t i = 0; i < d.sites.size(); ++i) {
      if (i) out += ',';
      append_string(out, "*" + d.sites[i]);
    }
    out += "],";
  };
  if (!d.sites.empty() && !d.unless) {
    out += "\"if-domain\":";
    sites();
  }
  if (d.context) append_names(out, "load-context", {"top-frame", "child-frame"}, d.context);
  if (d.load_type) append_names(out, "load-type", {"first-party", "third-party"}, d.load_type);
  if (d.types) {
    out += "\"resource-type\":[";
    bool first = true;
    for (int k = 0; k < static_cast<int>(std::size(kTypeNames)); ++k) {
      if (!(d.types & (1u << k))) continue;
      if ((d.types & kRaw) && ((1u << k) & kInRaw)) continue;
      if (!first) out += ',';
      first = false;
      out += '"';
      out += kTypeNames[k];
      out += '"';
    }
    out += "],";
  }
  if (!d.sites.empty() && d.unless) {
    out += "\"unless-domain\":";
    sites();
  }
  out += "\"url-filter\":";
  append_string(out, d.url_filter);
  if (d.case_sensitive) out += ",\"url-filter-is-case-sensitive\":true";
  out += "}}";
  return out;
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
