#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "shields/filters/filter_engine.h"
#include "shields/filters/filter_tokens.h"
#include "shields/filters/match_filter.h"
#include "shields/filters/needed_chars.h"
#include "shields/filters/parsed_filter.h"
#include "shields/filters/removeparam.h"
#include "shields/filters/token_index.h"
#include "util/byte_set.h"
#include "util/form_urlencoded.h"

namespace qm::shields::filters {
namespace {

// Keys of the index besides URL tokens: filters without a usable token are filed under the
// sites of their `domain=` (the page's host or one of its parents), their entities ("name.*"),
// their `to=` sites (the request's host), or the query parameter a `$removeparam` names.
enum class KeySpace : std::uint64_t {
  Domain = 0x9e3779b97f4a7c15ull,
  Entity = 0xc2b2ae3d27d4eb4full,
  To = 0x165667b19e3779f9ull,
  Param = 0x27d4eb2f165667c5ull,
};

std::uint64_t space_key(KeySpace space, std::string_view name) {
  return token_hash(name) ^ static_cast<std::uint64_t>(space);
}

// Parameter names compare exactly, so their keys keep the case; mixed as a token's hash is, for
// the index takes its bits as they are.
std::uint64_t param_key(std::string_view name) {
  std::uint64_t h = 1469598103934665603ull;
  for (char c : name) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return token_hash_detail::finish(h) ^ static_cast<std::uint64_t>(KeySpace::Param);
}

// The one parameter a `$removeparam` filter removes, when it names one plainly.
std::string_view plain_param(const MatchFilter& f) {
  if (f.effect != Effect::RemoveParam || f.extras->removeparam_regex ||
      f.extras->removeparam_negated) {
    return {};
  }
  return f.extras->removeparam;
}

std::uint8_t roles_of(const MatchFilter& f) {
  std::uint8_t roles = f.has(MatchFilter::kImportant) ? Posting::kImportant : 0;
  if (f.has(MatchFilter::kHostAnchor)) roles |= Posting::kHostAnchor;
  if (f.has(MatchFilter::kLeftAnchor)) roles |= Posting::kLeftAnchor;
  if (f.kind == FilterKind::Block && (f.effect == Effect::None || f.effect == Effect::Redirect)) {
    roles |= Posting::kBlock;
  }
  if (f.kind == FilterKind::Exception && f.effect == Effect::None) roles |= Posting::kException;
  if (f.effect == Effect::Redirect || f.effect == Effect::RedirectRule) roles |= Posting::kRedirect;
  if (f.effect == Effect::RemoveParam) roles |= Posting::kRemoveParam;
  return roles;
}

// The host and each parent domain, longest first.
template <typename F>
void for_each_suffix(std::string_view host, F&& f) {
  while (!host.empty()) {
    f(host);
    std::size_t dot = host.find('.');
    if (dot == std::string_view::npos) break;
    host.remove_prefix(dot + 1);
  }
}

// How often each candidate token occurs: an open-addressing table that doubles at half load.
class TokenCounts {
 public:
  // Sized for `expected` distinct hashes at most half full, so that a build seldom grows it.
  explicit TokenCounts(std::size_t expected) {
    std::size_t size = 16;
    while (size < expected * 2) size *= 2;
    resize(size);
  }
  void add(std::uint64_t hash) {
    auto& s = slot(hash);
    if (s.second++ == 0 && ++used_ * 2 > slots_.size()) resize(slots_.size() * 2);
  }
  std::uint32_t count(std::uint64_t hash) { return slot(hash).second; }
  // The table is larger than the caches: a pass over many hashes asks for each slot ahead.
  void prefetch(std::uint64_t hash) const { __builtin_prefetch(&slots_[home(hash)]); }

 private:
  using Slot = std::pair<std::uint64_t, std::uint32_t>;
  // A slot with count 0 is empty.
  std::uint64_t home(std::uint64_t hash) const { return (hash ^ (hash >> 29)) & mask_; }
  Slot& slot(std::uint64_t hash) {
    for (std::uint64_t i = home(hash);; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (s.second == 0 || s.first == hash) {
        s.first = hash;
        return s;
      }
    }
  }
  void resize(std::size_t size) {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(size, {0, 0});
    mask_ = size - 1;
    for (const Slot& s : old) {
      if (s.second) slot(s.first).second = s.second;
    }
  }
  std::vector<Slot> slots_;
  std::uint64_t mask_ = 0;
  std::size_t used_ = 0;
};

// Tokens that most URLs hold: a filter filed under one is looked at by nearly every check, so
// any other token of the filter is a better key, however common among filters. Compared by
// their hashes, which the build has at hand.
bool is_common_url_token(std::uint64_t hash) {
  static constexpr std::array<std::string_view, 24> kCommon = {
      "http", "https", "www",  "com",   "net", "org",    "html", "htm",
      "php",  "js",    "css",  "png",   "jpg", "jpeg",   "gif",  "svg",
      "webp", "json",  "woff", "woff2", "min", "static", "cdn",  "assets"};
  // An open-addressing set of their hashes, a quarter full (0 is no token's hash here).
  static const std::array<std::uint64_t, 128> kSet = [] {
    std::array<std::uint64_t, 128> set{};
    for (std::string_view c : kCommon) {
      const std::uint64_t h = token_hash(c);
      std::size_t s = (h >> 57) & 127;
      while (set[s] != 0) s = (s + 1) & 127;
      set[s] = h;
    }
    return set;
  }();
  for (std::size_t s = (hash >> 57) & 127; kSet[s] != 0; s = (s + 1) & 127) {
    if (kSet[s] == hash) return true;
  }
  return false;
}

std::uint64_t next_engine_id() {
  static std::atomic<std::uint64_t> last{0};
  return ++last;
}

}  // namespace

struct EngineData {
  // Never the same for two engines, also one made where another was freed: what a check keeps
  // from the last one names its engine by this.
  const std::uint64_t id = next_engine_id();
  std::vector<NetworkEntry> filters;  // all of the set's; a posting's number is the place here
  TextArena patterns;                 // the filters' patterns
  std::size_t kept = 0;               // filters in the index (none cancelled by `$badfilter`)
  TokenIndex index;
  // Filters filed under no key, and for each the bits of `needed` the URL must hold.
  std::vector<Posting> fallback;
  std::vector<std::uint8_t> fallback_needs;
  NeededChars needed;
  // Page-wide exceptions (also filed in the index as plain exceptions): by the site their
  // `||name^` names, and those that name none.
  std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> page_exceptions_by_site;
  std::vector<std::uint32_t> page_exceptions_anywhere;
  bool has_entity_keys = false;
  bool has_to_keys = false;
  bool has_param_keys = false;
  std::vector<Resource> resources;
  std::unordered_map<std::string, std::uint32_t> resource_by_name;
};

namespace {

// The site a host-anchored pattern names whole ("name" of "name^...", "name/...", "name:..."),
// or "" when it may end inside a label.
std::string_view whole_site(const MatchFilter& f) {
  if (f.regex || !f.has(MatchFilter::kHostAnchor)) return {};
  static constexpr util::ByteSet kSiteEnd("^/:*");
  const std::size_t end = kSiteEnd.find_in(f.pattern);
  if (end == std::string::npos || end == 0 || f.pattern[end] == '*') return {};
  return f.pattern.substr(0, end);
}

void add_page_exception(EngineData& d, const MatchFilter& f, std::uint32_t id) {
  const std::string_view site = whole_site(f);
  if (site.empty()) {
    d.page_exceptions_anywhere.push_back(id);
  } else {
    d.page_exceptions_by_site[token_hash(site)].push_back(id);
  }
}

// Whether a page-wide exception matches the page that makes the request, checked as that page's
// own document load. The page is parsed only when an exception may concern its site.
bool page_excepted_now(const EngineData& d, const Request& request) {
  thread_local std::vector<std::uint32_t> ids;
  ids = d.page_exceptions_anywhere;
  if (!d.page_exceptions_by_site.empty()) {
    for_each_suffix(request.source_host(), [&](std::string_view s) {
      auto it = d.page_exceptions_by_site.find(token_hash(s));
      if (it != d.page_exceptions_by_site.end())
        ids.insert(ids.end(), it->second.begin(), it->second.end());
    });
  }
  if (ids.empty()) return false;
  const auto page = Request::make(request.source_url(), request.source_url(), "document");
  if (!page) return false;
  return std::any_of(ids.begin(), ids.end(),
                     [&](std::uint32_t id) { return d.filters[id].filter.applies(*page); });
}

// A page's blocked requests come one after another: each thread keeps the last page's answer.
bool page_excepted(const EngineData& d, const Request& request) {
  if (request.source_url().empty()) return false;
  thread_local std::uint64_t engine = 0;
  thread_local std::string page;
  thread_local bool excepted = false;
  if (engine != d.id || page != request.source_url()) {
    engine = 0;
    excepted = page_excepted_now(d, request);
    page.assign(request.source_url());
    engine = d.id;
  }
  return excepted;
}

// The sorted keys of the set's `$badfilter` filters.
std::vector<std::uint64_t> cancelled_keys(const std::vector<NetworkEntry>& all) {
  std::vector<std::uint64_t> keys;
  for (const NetworkEntry& e : all) {
    if (e.badfilter) keys.push_back(e.badfilter_key);
  }
  std::sort(keys.begin(), keys.end());
  return keys;
}

// Where a pattern's token starts when every match holds it at that distance from its start:
// only "^" and literal characters, each one URL character wide, come before it. `first_star` is
// where the pattern's first "*" is (npos for none).
std::uint16_t fixed_offset(const MatchFilter& f, std::string_view run, std::size_t first_star) {
  if (f.regex) return Posting::kNoOffset;
  const auto offset = static_cast<std::size_t>(run.data() - f.pattern.data());
  if (offset >= Posting::kNoOffset || first_star < offset) return Posting::kNoOffset;
  return static_cast<std::uint16_t>(offset);
}

// A character that every URL the filter matches holds, as a lower-cased URL has it: the rarest
// of its pattern's leading run. 0 for regular expressions and match-case patterns.
char required_char(const MatchFilter& f) {
  if (f.regex || f.has(MatchFilter::kMatchCase) || f.lead_size == 0) return 0;
  return f.pattern[f.lead_rare];
}

// What the pattern holds after its key token (`rest`): its literal bytes up to four, lowered as
// the URL they are compared with (a match-case one is then only checked in part), and whether
// a "^" follows them.
void set_follow(Posting& p, std::string_view rest) {
  std::array<unsigned char, 4> bytes{};
  std::size_t n = 0;
  for (; n < bytes.size() && n < rest.size() && rest[n] != '*' && rest[n] != '^'; ++n) {
    const char c = rest[n];
    bytes[n] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
  }
  std::memcpy(&p.follow, bytes.data(), sizeof p.follow);
  p.follow_size = static_cast<std::uint8_t>(n);
  if (n < rest.size() && rest[n] == '^') p.follow_size |= Posting::kFollowCaret;
}

}  // namespace

Engine::Engine() : data_(std::make_unique<EngineData>()) {}
Engine::~Engine() = default;
Engine::Engine(Engine&&) noexcept = default;
Engine& Engine::operator=(Engine&&) noexcept = default;

Engine::Engine(FilterSet set) : data_(std::make_unique<EngineData>()) {
  EngineData& d = *data_;
  d.filters = std::move(set.network_);
  d.patterns = std::move(set.patterns_);
  // A debug set holds its network filters among the others, in the same order.
  for (ParsedFilter& f : set.filters_) {
    if (f.kind != FilterKind::Block && f.kind != FilterKind::Exception) continue;
    NetworkEntry& entry = d.filters.emplace_back();
    entry.badfilter_key = f.badfilter_key;
    entry.badfilter = f.badfilter;
    entry.filter = MatchFilter::from(std::move(f), d.patterns);
  }
  const std::vector<NetworkEntry>& all = d.filters;
  const std::vector<std::uint64_t> cancelled = cancelled_keys(all);

  // The index's keys and postings. What picks them is freed before the index is laid out, so
  // that the index reuses its memory rather than growing the heap.
  std::vector<std::pair<std::uint64_t, Posting>> entries;
  {
    // Candidate tokens of every kept filter, laid end to end, and how often each token occurs.
    struct Token {
      std::uint64_t hash;
      std::uint32_t length;
      std::uint32_t end;  // where it ends in the pattern; kNoEnd in a regular expression
      std::uint16_t offset;
      bool common;  // in most URLs
    };
    constexpr std::uint32_t kNoEnd = UINT32_MAX;
    std::vector<std::uint32_t> kept;
    std::vector<Token> tokens;
    std::vector<std::uint32_t> token_starts;
    kept.reserve(all.size());
    tokens.reserve(all.size() * 3);
    token_starts.reserve(all.size() + 1);
    std::vector<TokenRun> runs;
    std::vector<std::string_view> regex_runs;
    for (std::size_t n = 0; n < all.size(); ++n) {
      if (all[n].badfilter ||
          (!cancelled.empty() &&
           std::binary_search(cancelled.begin(), cancelled.end(), all[n].badfilter_key))) {
        continue;
      }
      const MatchFilter& f = all[n].filter;
      kept.push_back(static_cast<std::uint32_t>(n));
      token_starts.push_back(static_cast<std::uint32_t>(tokens.size()));
      runs.clear();
      if (f.regex) {
        regex_runs.clear();
        regex_tokens(f.regex->pattern(), regex_runs);
        for (std::string_view run : regex_runs) runs.push_back({run, token_hash(run)});
      } else {
        pattern_tokens(f.pattern,
                       f.has(MatchFilter::kHostAnchor) || f.has(MatchFilter::kLeftAnchor),
                       f.has(MatchFilter::kRightAnchor), runs);
      }
      const std::size_t first_star = runs.empty() ? 0 : f.pattern.find('*');
      for (const TokenRun& run : runs) {
        tokens.push_back({run.hash, static_cast<std::uint32_t>(run.text.size()),
                          f.regex ? kNoEnd
                                  : static_cast<std::uint32_t>(run.text.data() - f.pattern.data() +
                                                               run.text.size()),
                          fixed_offset(f, run.text, first_star),
                          run.text.size() <= 6 && is_common_url_token(run.hash)});
      }
    }
    token_starts.push_back(static_cast<std::uint32_t>(tokens.size()));
    // Lists repeat their tokens: about one in three is new.
    std::vector<std::uint32_t> token_counts(tokens.size());
    {
      TokenCounts counts(tokens.size() / 3);
      constexpr std::size_t kAhead = 16;
      for (std::size_t t = 0; t < tokens.size(); ++t) {
        if (t + kAhead < tokens.size()) counts.prefetch(tokens[t + kAhead].hash);
        counts.add(tokens[t].hash);
      }
      for (std::size_t t = 0; t < tokens.size(); ++t) {
        if (t + kAhead < tokens.size()) counts.prefetch(tokens[t + kAhead].hash);
        token_counts[t] = counts.count(tokens[t].hash);
      }
    }

    entries.reserve(kept.size());
    d.kept = kept.size();
    for (std::size_t k = 0; k < kept.size(); ++k) {
      const std::uint32_t id = kept[k];
      const MatchFilter& f = all[id].filter;
      static const DomainList kNone;
      const DomainList& domains = f.extras ? f.extras->domains : kNone;
      const DomainList& to = f.extras ? f.extras->to : kNone;
      constexpr std::uint16_t kAllTypes = (1u << kRequestTypeCount) - 1;
      const auto parties =
          static_cast<std::uint16_t>((f.party == 0 || (f.party & 1) ? Posting::kFirstParty : 0) |
                                     (f.party == 0 || (f.party & 2) ? Posting::kThirdParty : 0));
      Posting posting{id, static_cast<std::uint16_t>((f.types & kAllTypes) | parties),
                      Posting::kNoOffset, roles_of(f)};
      posting.first = required_char(f);
      // The rarest token; one most URLs hold only before a one-character one, and that only when
      // nothing else is left.
      const Token* best = nullptr;
      std::uint64_t best_score = UINT64_MAX;
      for (std::uint32_t t = token_starts[k]; t < token_starts[k + 1]; ++t) {
        std::uint64_t score = token_counts[t] + (tokens[t].common ? 100000 : 0) +
                              (tokens[t].length == 1 ? 1000000 : 0);
        if (score < best_score || (score == best_score && tokens[t].length > best->length)) {
          best = &tokens[t];
          best_score = score;
        }
      }
      const std::string_view param = plain_param(f);
      if (best) {
        Posting keyed = posting;
        keyed.first = 0;
        keyed.key_offset = best->offset;
        if (best->offset != Posting::kNoOffset && best->offset > 0) {
          keyed.before = f.pattern[best->offset - 1];
          // A match-case pattern is compared with the URL as it is, not lowered.
          if (best->offset > 1 && !f.has(MatchFilter::kMatchCase)) keyed.first = f.pattern[0];
        }
        if (best->end != kNoEnd) set_follow(keyed, f.pattern.substr(best->end));
        entries.emplace_back(best->hash, keyed);
      } else if (domains.has_positive) {
        for (const DomainList::Entry& e : domains.entries) {
          if (e.negated) continue;
          entries.emplace_back(space_key(e.entity ? KeySpace::Entity : KeySpace::Domain, e.name),
                               posting);
          d.has_entity_keys = d.has_entity_keys || e.entity;
        }
      } else if (!param.empty()) {
        // A query without the parameter gives such a filter nothing to remove.
        entries.emplace_back(param_key(param), posting);
        d.has_param_keys = true;
      } else if (to.has_positive) {
        bool entity = false;
        for (const DomainList::Entry& e : to.entries) entity = entity || (e.entity && !e.negated);
        if (entity) {
          d.fallback.push_back(posting);
        } else {
          for (const DomainList::Entry& e : to.entries) {
            if (!e.negated) entries.emplace_back(space_key(KeySpace::To, e.name), posting);
          }
          d.has_to_keys = true;
        }
      } else {
        d.fallback.push_back(posting);
      }
      if (is_page_exception(f.kind, f.effect, f.types)) add_page_exception(d, f, id);
    }
  }
  d.index = TokenIndex(entries);
  d.fallback_needs.reserve(d.fallback.size());
  for (const Posting& p : d.fallback) {
    const MatchFilter& f = d.filters[p.filter].filter;
    d.fallback_needs.push_back(f.regex ? 0 : d.needed.add(f.pattern));
  }
}

void Engine::use_resources(std::vector<Resource> resources) {
  data_->resources = std::move(resources);
  data_->resource_by_name.clear();
  for (std::size_t n = 0; n < data_->resources.size(); ++n) {
    const Resource& r = data_->resources[n];
    data_->resource_by_name.emplace(r.name, static_cast<std::uint32_t>(n));
    for (const std::string& alias : r.aliases) {
      data_->resource_by_name.emplace(alias, static_cast<std::uint32_t>(n));
    }
  }
}

Engine::IndexStats Engine::index_stats() const {
  return {data_->kept, data_->fallback.size(), data_->index.largest_list()};
}

namespace {

// A posting that the request's type and party admit, of a kind looked at after the blocks, and
// the URL token whose key found it (-1 for the other keys).
struct Candidate {
  Posting posting;
  std::int32_t token;
};

// Each query parameter's name, decoded as parameter removal compares it.
template <typename F>
void for_each_param_name(std::string_view url, F&& f) {
  std::string_view query = url.substr(0, url.find('#'));
  const std::size_t question = query.find('?');
  if (question == std::string_view::npos) return;
  query.remove_prefix(question + 1);
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (piece.empty()) continue;
    const std::string_view name = piece.substr(0, piece.find('='));
    static constexpr util::ByteSet kEncoded("%+");
    if (!kEncoded.any_in(name)) {
      f(name);
    } else {
      auto pairs = util::form_urlencoded_parse(piece);
      f(pairs.empty() ? std::string_view() : std::string_view(pairs[0].first));
    }
  }
}

// Whether the URL's bytes after a place of a key token are those the pattern has there. Past
// the URL's end its bytes read as 0, which no pattern byte is; "^" takes the end too. Inline
// in every loop over postings, which run for each token of every URL.
[[gnu::always_inline]] inline bool follows_token(const Posting& p, const UrlToken& t,
                                                 std::string_view url_lower) {
  if (((t.follow ^ p.follow) & Posting::follow_mask(p.follow_size)) != 0) return false;
  if (!(p.follow_size & Posting::kFollowCaret)) return true;
  const std::size_t at = t.end + (p.follow_size & 7u);
  return at >= url_lower.size() || is_separator(url_lower[at]);
}

// A filter found through a token of the URL is tried only where that token puts its start, and
// read only when the posting's anchors and guard characters allow a match there. Postings reach
// here only when they take the request's type and party.
[[gnu::always_inline]] inline bool may_start_at(const Posting& p, const UrlToken& t,
                                                const Request& request,
                                                std::string_view url_lower) {
  const std::uint32_t pos = t.pos;
  if (pos < p.key_offset || !follows_token(p, t, url_lower)) return false;
  const std::size_t start = pos - p.key_offset;
  if (p.first != 0) {
    const char c = url_lower[start];
    if (c != p.first && (p.first != '^' || !is_separator(c))) return false;
  }
  if ((p.roles & Posting::kHostAnchor) &&
      (start < request.host_begin() || start >= request.host_end())) {
    return false;
  }
  if ((p.roles & Posting::kLeftAnchor) && start != 0) return false;
  if (p.before == 0) return true;
  const char c = url_lower[pos - 1];
  return c == p.before || (p.before == '^' && is_separator(c));
}

}  // namespace

CheckResult Engine::check(const Request& request) const {
  const EngineData& d = *data_;
  CheckResult result;
  if (d.kept == 0) return result;

  thread_local UrlTokens tokens;
  thread_local std::vector<Candidate> candidates;
  candidates.clear();
  url_tokens(request.url_lower(), tokens, &d.index);
  const std::span<const UrlToken> distinct = tokens.distinct();
  const std::span<const UrlToken> more = tokens.more();

  const std::string_view url_lower = request.url_lower();
  auto follows = [&](const Posting& p, const UrlToken& t) {
    return follows_token(p, t, url_lower);
  };
  auto may_start = [&](const Posting& p, const UrlToken& t) {
    return may_start_at(p, t, request, url_lower);
  };
  auto matches = [&](const Posting& p, std::int32_t token) {
    if (token < 0 || p.key_offset == Posting::kNoOffset) {
      return d.filters[p.filter].filter.applies_typed(request);
    }
    const UrlToken* t = &distinct[static_cast<std::size_t>(token)];
    while (true) {
      if (may_start(p, *t) &&
          d.filters[p.filter].filter.applies_at_typed(request, t->pos - p.key_offset)) {
        return true;
      }
      if (t->next < 0) return false;
      t = &more[static_cast<std::size_t>(t->next)];
    }
  };

  // Blocks are tried as they are found; the other kinds are kept for when their answer is
  // needed. After a block, only an important one can change the verdict.
  const auto wanted = static_cast<std::uint16_t>(
      type_bit(request.type()) |
      (request.third_party() ? Posting::kThirdParty : Posting::kFirstParty));
  bool blocked = false;
  bool important = false;
  constexpr std::uint8_t kKept = Posting::kException | Posting::kRedirect | Posting::kRemoveParam;
  // Once the type and party fit. Until a block is found every block is tried; after it, only
  // an important one.
  auto take = [&](const Posting& p, std::int32_t token) {
    if ((p.roles & Posting::kBlock) && !important &&
        (!blocked || (p.roles & Posting::kImportant)) && matches(p, token)) {
      blocked = true;
      important = (p.roles & Posting::kImportant) != 0;
    }
    if (p.roles & kKept) candidates.push_back({p, token});
  };
  auto add_postings = [&](std::span<const Posting> postings) {
    for (const Posting& p : postings) {
      if ((p.admits & wanted) != wanted) continue;
      // Filters under no token are looked at by many requests: most lack a character they need.
      if (p.key_offset == Posting::kNoOffset && p.first != 0 &&
          std::memchr(url_lower.data(), p.first, url_lower.size()) == nullptr) {
        continue;
      }
      take(p, -1);
    }
  };
  auto add = [&](std::uint64_t key) { add_postings(d.index.find(key)); };
  for (const UrlToken& t : distinct) d.index.prefetch(t.hash);
  for (std::size_t t = 0; t < distinct.size(); ++t) {
    const UrlToken& token = distinct[t];
    for (const Posting& p : d.index.find(token.hash)) {
      if ((p.admits & wanted) != wanted) continue;
      if (p.roles & kKept) candidates.push_back({p, static_cast<std::int32_t>(t)});
      if (!(p.roles & Posting::kBlock) || important ||
          (blocked && !(p.roles & Posting::kImportant))) {
        continue;
      }
      // Most tokens come once, and most postings fail their guards there: only those that pass
      // read their filter. A pattern searched for holds the token with what follows it too.
      bool hit = false;
      if (token.next >= 0) {
        hit = matches(p, static_cast<std::int32_t>(t));
      } else if (p.key_offset != Posting::kNoOffset) {
        hit = may_start(p, token) &&
              d.filters[p.filter].filter.applies_at_typed(request, token.pos - p.key_offset);
      } else {
        hit = follows(p, token) && d.filters[p.filter].filter.applies_typed(request);
      }
      if (hit) {
        blocked = true;
        important = (p.roles & Posting::kImportant) != 0;
      }
    }
  }
  const std::string_view source_host = request.source_host();
  if (!source_host.empty()) {
    // A page's requests come one after another: the lists its sites are filed under are looked
    // up once for all of them, by each of the few engines that check every request in turn.
    struct PageLists {
      std::uint64_t engine = 0;
      std::string host;
      std::vector<std::span<const Posting>> lists;
    };
    thread_local std::array<PageLists, 4> pages;
    thread_local std::size_t oldest = 0;
    PageLists* found = nullptr;
    for (PageLists& p : pages) {
      if (p.engine == d.id) found = &p;
    }
    if (!found) {
      found = &pages[oldest];
      oldest = (oldest + 1) % pages.size();
      found->engine = 0;
    }
    PageLists& page = *found;
    if (page.engine != d.id || page.host != source_host) {
      page.lists.clear();
      auto keep = [&](std::uint64_t key) {
        if (auto list = d.index.find(key); !list.empty()) page.lists.push_back(list);
      };
      for_each_suffix(source_host,
                      [&](std::string_view s) { keep(space_key(KeySpace::Domain, s)); });
      if (d.has_entity_keys) {
        std::string_view domain = source_host.substr(registrable_domain_start(source_host));
        std::size_t dot = domain.find('.');
        if (dot != std::string_view::npos && source_host.size() > domain.size() - dot) {
          std::string_view head = source_host.substr(0, source_host.size() - (domain.size() - dot));
          for_each_suffix(head, [&](std::string_view s) { keep(space_key(KeySpace::Entity, s)); });
        }
      }
      page.engine = d.id;
      page.host.assign(source_host);
    }
    for (std::span<const Posting> list : page.lists) add_postings(list);
  }
  if (d.has_to_keys) {
    for_each_suffix(request.host(), [&](std::string_view s) { add(space_key(KeySpace::To, s)); });
  }
  if (d.has_param_keys) {
    for_each_param_name(request.url(), [&](std::string_view name) { add(param_key(name)); });
  }
  if (!d.fallback.empty()) {
    const std::uint8_t held = d.needed.held_by(url_lower);
    for (std::size_t n = 0; n < d.fallback.size(); ++n) {
      const Posting& p = d.fallback[n];
      if ((p.admits & wanted) == wanted && (d.fallback_needs[n] & ~held) == 0) take(p, -1);
    }
  }

  result.important = important;
  if (blocked && !result.important) {
    for (const Candidate& c : candidates) {
      if ((c.posting.roles & Posting::kException) && matches(c.posting, c.token)) {
        result.exception = true;
        blocked = false;
        break;
      }
    }
  }
  if (blocked && !result.important &&
      (!d.page_exceptions_by_site.empty() || !d.page_exceptions_anywhere.empty()) &&
      page_excepted(d, request)) {
    result.exception = true;
    blocked = false;
  }
  result.matched = blocked;

  if (blocked && !d.resources.empty()) {
    const Resource* chosen = nullptr;
    std::uint32_t chosen_filter = 0;
    int priority = 0;
    std::vector<const std::string*> cancelled;
    bool cancel_all = false;
    for (const Candidate& c : candidates) {
      if (!(c.posting.roles & Posting::kRedirect) || !matches(c.posting, c.token)) continue;
      const MatchFilter& f = d.filters[c.posting.filter].filter;
      if (f.kind == FilterKind::Exception) {
        if (f.extras->redirect.empty()) cancel_all = true;
        cancelled.push_back(&f.extras->redirect);
        continue;
      }
      auto it = d.resource_by_name.find(f.extras->redirect);
      if (it == d.resource_by_name.end()) continue;
      const Resource& r = d.resources[it->second];
      // A resource that demands permission bits serves only lists that carry them all.
      if (r.is_template || (r.permission & ~f.permission) != 0) continue;
      // The highest priority wins; of equal ones, the filter listed first.
      const int p = f.extras->redirect_priority;
      if (chosen && (p < priority || (p == priority && c.posting.filter > chosen_filter))) continue;
      chosen = &r;
      chosen_filter = c.posting.filter;
      priority = p;
    }
    if (chosen && !cancel_all) {
      for (const std::string* name : cancelled) {
        auto it = d.resource_by_name.find(*name);
        if (it != d.resource_by_name.end() && &d.resources[it->second] == chosen) chosen = nullptr;
      }
    }
    if (chosen && !cancel_all) {
      result.redirect = "data:" + chosen->mime + ";base64," + chosen->content_base64;
    }
  }

  thread_local std::vector<const FilterExtras*> removers;
  thread_local std::vector<const std::string*> kept_by_exception;
  removers.clear();
  kept_by_exception.clear();
  bool keep_all = false;
  for (const Candidate& c : candidates) {
    if (!(c.posting.roles & Posting::kRemoveParam) || !matches(c.posting, c.token)) continue;
    const MatchFilter& f = d.filters[c.posting.filter].filter;
    if (f.kind == FilterKind::Exception) {
      keep_all = keep_all || f.extras->removeparam.empty();
      kept_by_exception.push_back(&f.extras->removeparam);
    } else {
      removers.push_back(f.extras.get());
    }
  }
  if (!removers.empty() && !keep_all) {
    std::erase_if(removers, [&](const FilterExtras* f) {
      return std::any_of(kept_by_exception.begin(), kept_by_exception.end(),
                         [&](const std::string* v) { return *v == f->removeparam; });
    });
    result.rewritten_url = remove_query_params(request.url(), removers);
  }
  return result;
}

}  // namespace qm::shields::filters
