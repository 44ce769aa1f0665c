#include <re2/re2.h>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "shields/filters/filter_engine.h"
#include "shields/filters/filter_tokens.h"
#include "shields/filters/match_filter.h"
#include "shields/filters/parsed_filter.h"
#include "shields/filters/removeparam.h"
#include "shields/filters/token_index.h"

namespace qm::shields::filters {
namespace {

// Keys of the index besides URL tokens: filters without a usable token are filed under the
// sites of their `domain=` (the page's host or one of its parents), their entities ("name.*"),
// or their `to=` sites (the request's host).
enum class KeySpace : char { Domain = '\x01', Entity = '\x02', To = '\x03' };

std::uint64_t space_key(KeySpace space, std::string_view name) {
  std::string text(1, static_cast<char>(space));
  text += name;
  return token_hash(text) ^ 0x9e3779b97f4a7c15ull;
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
  explicit TokenCounts(const std::vector<std::pair<std::uint64_t, std::uint32_t>>& tokens) {
    resize(16);
    for (const auto& token : tokens) {
      auto& s = slot(token.first);
      if (s.second++ == 0 && ++used_ * 2 > slots_.size()) resize(slots_.size() * 2);
    }
  }
  std::uint32_t count(std::uint64_t hash) { return slot(hash).second; }

 private:
  using Slot = std::pair<std::uint64_t, std::uint32_t>;
  // A slot with count 0 is empty.
  Slot& slot(std::uint64_t hash) {
    for (std::uint64_t i = (hash ^ (hash >> 29)) & mask_;; i = (i + 1) & mask_) {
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

}  // namespace

struct EngineData {
  std::vector<MatchFilter> filters;
  TokenIndex index;
  std::vector<std::uint32_t> fallback;
  // Page-wide exceptions (also filed in the index as plain exceptions): by the site their
  // `||name^` names, and those that name none.
  std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> page_exceptions_by_site;
  std::vector<std::uint32_t> page_exceptions_anywhere;
  bool has_entity_keys = false;
  bool has_to_keys = false;
  std::vector<Resource> resources;
  std::unordered_map<std::string, std::uint32_t> resource_by_name;
};

namespace {

// The site a host-anchored pattern names whole ("name" of "name^...", "name/...", "name:..."),
// or "" when it may end inside a label.
std::string_view whole_site(const MatchFilter& f) {
  if (f.regex || !f.has(MatchFilter::kHostAnchor)) return {};
  const std::size_t end = f.pattern.find_first_of("^/:*");
  if (end == std::string::npos || end == 0 || f.pattern[end] == '*') return {};
  return std::string_view(f.pattern).substr(0, end);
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
bool page_excepted(const EngineData& d, const Request& request) {
  if (request.source_url.empty()) return false;
  std::vector<std::uint32_t> ids = d.page_exceptions_anywhere;
  if (!d.page_exceptions_by_site.empty()) {
    for_each_suffix(request.source_host, [&](std::string_view s) {
      auto it = d.page_exceptions_by_site.find(token_hash(s));
      if (it != d.page_exceptions_by_site.end())
        ids.insert(ids.end(), it->second.begin(), it->second.end());
    });
  }
  if (ids.empty()) return false;
  const auto page = Request::make(request.source_url, request.source_url, "document");
  if (!page) return false;
  return std::any_of(ids.begin(), ids.end(),
                     [&](std::uint32_t id) { return d.filters[id].applies(*page); });
}

}  // namespace

Engine::Engine() : data_(std::make_unique<EngineData>()) {}
Engine::~Engine() = default;
Engine::Engine(Engine&&) noexcept = default;
Engine& Engine::operator=(Engine&&) noexcept = default;

Engine::Engine(FilterSet set) : data_(std::make_unique<EngineData>()) {
  std::vector<NetworkEntry>& all = set.network_;
  std::unordered_set<std::uint64_t> cancelled;
  for (const NetworkEntry& e : all) {
    if (e.badfilter) cancelled.insert(e.badfilter_key);
  }

  // Candidate tokens of every kept filter, laid end to end, and how often each token occurs.
  std::vector<std::uint32_t> kept;
  std::vector<std::pair<std::uint64_t, std::uint32_t>> tokens;  // hash, length
  std::vector<std::uint32_t> token_starts;
  kept.reserve(all.size());
  token_starts.reserve(all.size() + 1);
  for (std::size_t n = 0; n < all.size(); ++n) {
    if (all[n].badfilter || cancelled.count(all[n].badfilter_key)) continue;
    const MatchFilter& f = all[n].filter;
    kept.push_back(static_cast<std::uint32_t>(n));
    token_starts.push_back(static_cast<std::uint32_t>(tokens.size()));
    std::vector<std::string_view> runs =
        f.regex ? regex_tokens(f.regex->pattern())
                : pattern_tokens(f.pattern,
                                 f.has(MatchFilter::kHostAnchor) || f.has(MatchFilter::kLeftAnchor),
                                 f.has(MatchFilter::kRightAnchor));
    for (std::string_view run : runs) {
      std::uint64_t hash = token_hash(run);
      tokens.emplace_back(hash, static_cast<std::uint32_t>(run.size()));
    }
  }
  token_starts.push_back(static_cast<std::uint32_t>(tokens.size()));
  TokenCounts counts(tokens);

  std::vector<std::pair<std::uint64_t, std::uint32_t>> entries;
  entries.reserve(kept.size());
  EngineData& d = *data_;
  d.filters.reserve(kept.size());
  for (std::size_t k = 0; k < kept.size(); ++k) {
    MatchFilter& f = all[kept[k]].filter;
    static const DomainList kNone;
    const DomainList& domains = f.extras ? f.extras->domains : kNone;
    const DomainList& to = f.extras ? f.extras->to : kNone;
    auto id = static_cast<std::uint32_t>(k);
    // The rarest token, a one-character one only when nothing else is left.
    std::uint64_t best = 0;
    std::uint64_t best_score = UINT64_MAX;
    std::uint32_t best_length = 0;
    for (std::uint32_t t = token_starts[k]; t < token_starts[k + 1]; ++t) {
      auto [hash, length] = tokens[t];
      std::uint64_t score = counts.count(hash) + (length == 1 ? 1000000 : 0);
      if (score < best_score || (score == best_score && length > best_length)) {
        best = hash;
        best_score = score;
        best_length = length;
      }
    }
    if (best_score != UINT64_MAX) {
      entries.emplace_back(best, id);
    } else if (domains.has_positive) {
      for (const DomainList::Entry& e : domains.entries) {
        if (e.negated) continue;
        entries.emplace_back(space_key(e.entity ? KeySpace::Entity : KeySpace::Domain, e.name), id);
        d.has_entity_keys = d.has_entity_keys || e.entity;
      }
    } else if (to.has_positive) {
      bool entity = false;
      for (const DomainList::Entry& e : to.entries) entity = entity || (e.entity && !e.negated);
      if (entity) {
        d.fallback.push_back(id);
      } else {
        for (const DomainList::Entry& e : to.entries) {
          if (!e.negated) entries.emplace_back(space_key(KeySpace::To, e.name), id);
        }
        d.has_to_keys = true;
      }
    } else {
      d.fallback.push_back(id);
    }
    if (is_page_exception(f.kind, f.effect, f.types)) add_page_exception(d, f, id);
    d.filters.push_back(std::move(f));
  }
  d.index = TokenIndex(std::move(entries));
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
  return {data_->filters.size(), data_->fallback.size(), data_->index.largest_list()};
}

CheckResult Engine::check(const Request& request) const {
  const EngineData& d = *data_;
  CheckResult result;
  if (d.filters.empty()) return result;

  thread_local std::vector<std::uint64_t> tokens;
  thread_local std::vector<std::uint32_t> candidates;
  candidates.clear();
  url_token_hashes(request.url_lower, tokens);
  auto add = [&](std::uint64_t key) {
    auto ids = d.index.find(key);
    candidates.insert(candidates.end(), ids.begin(), ids.end());
  };
  for (std::uint64_t t : tokens) add(t);
  if (!request.source_host.empty()) {
    for_each_suffix(request.source_host,
                    [&](std::string_view s) { add(space_key(KeySpace::Domain, s)); });
    if (d.has_entity_keys) {
      std::string domain = registrable_domain(request.source_host);
      std::size_t dot = domain.find('.');
      if (dot != std::string::npos && request.source_host.size() > domain.size() - dot) {
        std::string_view head = std::string_view(request.source_host)
                                    .substr(0, request.source_host.size() - (domain.size() - dot));
        for_each_suffix(head, [&](std::string_view s) { add(space_key(KeySpace::Entity, s)); });
      }
    }
  }
  if (d.has_to_keys) {
    for_each_suffix(request.host, [&](std::string_view s) { add(space_key(KeySpace::To, s)); });
  }
  candidates.insert(candidates.end(), d.fallback.begin(), d.fallback.end());

  // Blocks first; the other kinds are looked at only when their answer is needed.
  bool blocked = false;
  for (std::uint32_t id : candidates) {
    const MatchFilter& f = d.filters[id];
    if (f.kind != FilterKind::Block || f.effect == Effect::RemoveParam ||
        f.effect == Effect::RedirectRule) {
      continue;
    }
    if (result.important && !f.has(MatchFilter::kImportant)) continue;
    if (blocked && !f.has(MatchFilter::kImportant)) continue;
    if (!f.applies(request)) continue;
    blocked = true;
    if (f.has(MatchFilter::kImportant)) result.important = true;
  }
  if (blocked && !result.important) {
    for (std::uint32_t id : candidates) {
      const MatchFilter& f = d.filters[id];
      if (f.kind == FilterKind::Exception && f.effect == Effect::None && f.applies(request)) {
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
    int priority = 0;
    std::vector<const std::string*> cancelled;
    bool cancel_all = false;
    for (std::uint32_t id : candidates) {
      const MatchFilter& f = d.filters[id];
      if (f.effect != Effect::RedirectRule && f.effect != Effect::Redirect) continue;
      if (!f.applies(request)) continue;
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
      if (chosen && f.extras->redirect_priority <= priority) continue;
      chosen = &r;
      priority = f.extras->redirect_priority;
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

  std::vector<const FilterExtras*> removers;
  std::vector<const std::string*> kept_by_exception;
  bool keep_all = false;
  for (std::uint32_t id : candidates) {
    const MatchFilter& f = d.filters[id];
    if (f.effect != Effect::RemoveParam || !f.applies(request)) continue;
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
    result.rewritten_url = remove_query_params(request.url, removers);
  }
  return result;
}

}  // namespace qm::shields::filters
