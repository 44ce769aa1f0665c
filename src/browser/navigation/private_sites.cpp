/*
 * Keeps a private run's site records in two containers behind one mutex. Each method locks for its
 * whole body, and the getters return copies, so no caller holds a reference into guarded data.
 */
#include "browser/navigation/private_sites.h"

namespace qm::browser {

void PrivateSites::set_http_ok(const std::string& site) {
  std::lock_guard lock(mutex_);
  http_ok_.insert(site);
}

std::set<std::string> PrivateSites::http_ok() const {
  std::lock_guard lock(mutex_);
  return http_ok_;
}

void PrivateSites::set_perm(const std::string& site, const std::string& kind,
                            const std::string& value) {
  std::lock_guard lock(mutex_);
  if (value == "allow" || value == "deny") {
    perms_[site][kind] = value;
    return;
  }
  // Uses find rather than operator[], so that removing an answer for an unknown site leaves no
  // empty entry behind.
  if (auto it = perms_.find(site); it != perms_.end()) it->second.erase(kind);
}

std::optional<std::string> PrivateSites::perm(const std::string& site,
                                              const std::string& kind) const {
  std::lock_guard lock(mutex_);
  auto it = perms_.find(site);
  if (it == perms_.end()) return std::nullopt;
  auto k = it->second.find(kind);
  if (k == it->second.end()) return std::nullopt;
  return k->second;
}

}  // namespace qm::browser
