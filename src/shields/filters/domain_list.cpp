#include <algorithm>
#include <functional>
#include <string>

#include "shields/filters/parsed_filter.h"
#include "shields/filters/request.h"

namespace qm::shields::filters {
namespace {

bool is_under(std::string_view host, std::string_view name) {
  if (host.size() == name.size()) return host == name;
  return host.size() > name.size() && host.ends_with(name) &&
         host[host.size() - name.size() - 1] == '.';
}

// The host without its public suffix ("www.google" for "www.google.co.uk"), which entities
// ("name.*") are matched against; found once per list lookup, and only when an entity asks.
class EntityView {
 public:
  explicit EntityView(std::string_view host) : host_(host) {}
  std::string_view head() {
    if (!done_) {
      done_ = true;
      std::string_view domain = host_.substr(registrable_domain_start(host_));
      std::size_t dot = domain.find('.');
      std::size_t suffix = dot == std::string_view::npos ? 0 : domain.size() - dot;
      if (dot != std::string_view::npos && host_.size() > suffix) {
        head_ = host_.substr(0, host_.size() - suffix);
      }
    }
    return head_;
  }

 private:
  std::string_view host_;
  std::string_view head_;
  bool done_ = false;
};

bool entry_covers(const DomainList::Entry& entry, std::string_view host, EntityView& view) {
  if (!entry.entity) return is_under(host, entry.name);
  std::string_view head = view.head();
  return !head.empty() && is_under(head, entry.name);
}

// Lists shorter than this are read entry by entry.
constexpr std::size_t kIndexedFrom = 8;

// Half a hash is enough: a look-up compares the names it finds.
std::uint32_t name_key(std::string_view name, bool entity) {
  const std::uint64_t h =
      std::hash<std::string_view>{}(name) ^ (entity ? 0x9e3779b97f4a7c15ull : 0);
  return static_cast<std::uint32_t>(h ^ (h >> 32));
}

// The names an entry must have to cover `host` are the host itself and each of its ends that
// follow a dot: `f` gets each of them.
template <typename F>
void for_each_parent(std::string_view host, F&& f) {
  f(host);
  for (std::size_t i = 0; i < host.size(); ++i) {
    if (host[i] == '.') f(host.substr(i + 1));
  }
}

// Each entry of an indexed list that covers `host`, in no order: at most one look-up for each of
// the host's parents and each of its head's.
template <typename F>
void for_each_covering(const DomainList& list, std::string_view host, F&& f) {
  auto look_up = [&](std::string_view name, bool entity) {
    const std::uint32_t key = name_key(name, entity);
    auto it = std::lower_bound(list.by_hash.begin(), list.by_hash.end(),
                               std::pair<std::uint32_t, std::uint32_t>{key, 0});
    for (; it != list.by_hash.end() && it->first == key; ++it) {
      const DomainList::Entry& e = list.entries[it->second];
      if (e.entity == entity && e.name == name) f(it->second);
    }
  };
  for_each_parent(host, [&](std::string_view name) { look_up(name, false); });
  if (list.has_entity) {
    EntityView view(host);
    if (std::string_view head = view.head(); !head.empty()) {
      for_each_parent(head, [&](std::string_view name) { look_up(name, true); });
    }
  }
}

}  // namespace

void DomainList::index() {
  by_hash.clear();
  has_entity = false;
  if (entries.size() < kIndexedFrom) return;
  by_hash.reserve(entries.size());
  for (std::size_t n = 0; n < entries.size(); ++n) {
    by_hash.emplace_back(name_key(entries[n].name, entries[n].entity),
                         static_cast<std::uint32_t>(n));
    has_entity = has_entity || entries[n].entity;
  }
  std::sort(by_hash.begin(), by_hash.end());
}

bool DomainList::admits(std::string_view host) const {
  if (!by_hash.empty()) {
    // As below: the longest covering name decides, of equal ones the first listed.
    std::uint32_t best = UINT32_MAX;
    for_each_covering(*this, host, [&](std::uint32_t n) {
      if (best == UINT32_MAX || entries[n].name.size() > entries[best].name.size() ||
          (entries[n].name.size() == entries[best].name.size() && n < best)) {
        best = n;
      }
    });
    return best != UINT32_MAX ? !entries[best].negated : !has_positive;
  }
  EntityView view(host);
  const Entry* best = nullptr;
  for (const Entry& entry : entries) {
    if (best && entry.name.size() <= best->name.size()) continue;
    if (entry_covers(entry, host, view)) best = &entry;
  }
  return best ? !best->negated : !has_positive;
}

bool DomainList::covers(std::string_view host) const {
  if (!by_hash.empty()) {
    bool any = false;
    for_each_covering(*this, host, [&](std::uint32_t) { any = true; });
    return any;
  }
  EntityView view(host);
  for (const Entry& entry : entries) {
    if (entry_covers(entry, host, view)) return true;
  }
  return false;
}

}  // namespace qm::shields::filters
