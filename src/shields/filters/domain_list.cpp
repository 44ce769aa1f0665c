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

}  // namespace

bool DomainList::admits(std::string_view host) const {
  EntityView view(host);
  const Entry* best = nullptr;
  for (const Entry& entry : entries) {
    if (best && entry.name.size() <= best->name.size()) continue;
    if (entry_covers(entry, host, view)) best = &entry;
  }
  return best ? !best->negated : !has_positive;
}

bool DomainList::covers(std::string_view host) const {
  EntityView view(host);
  for (const Entry& entry : entries) {
    if (entry_covers(entry, host, view)) return true;
  }
  return false;
}

}  // namespace qm::shields::filters
