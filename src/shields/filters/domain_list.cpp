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

// "name.*" covers the host when the host without its public suffix is "name" or ends in ".name".
bool entity_covers(std::string_view host, std::string_view name) {
  std::string domain = registrable_domain(host);
  std::size_t dot = domain.find('.');
  if (dot == std::string::npos) return false;
  std::size_t suffix = domain.size() - dot;  // ".co.uk" and the like
  if (host.size() <= suffix) return false;
  return is_under(host.substr(0, host.size() - suffix), name);
}

bool entry_covers(const DomainList::Entry& entry, std::string_view host) {
  return entry.entity ? entity_covers(host, entry.name) : is_under(host, entry.name);
}

}  // namespace

bool DomainList::admits(std::string_view host) const {
  const Entry* best = nullptr;
  for (const Entry& entry : entries) {
    if (best && entry.name.size() <= best->name.size()) continue;
    if (entry_covers(entry, host)) best = &entry;
  }
  return best ? !best->negated : !has_positive;
}

bool DomainList::covers(std::string_view host) const {
  for (const Entry& entry : entries) {
    if (entry_covers(entry, host)) return true;
  }
  return false;
}

}  // namespace qm::shields::filters
