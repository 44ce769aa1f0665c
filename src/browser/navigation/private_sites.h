#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace qm::browser {

// What private windows learn about sites (HTTPS given up, permission answers): kept for the run
// only and never written to "sites.json", since nothing a private window sees may outlive it on
// disk. Normal windows never read it. Its lock is taken alone. Any thread.
class PrivateSites {
 public:
  void set_http_ok(const std::string& site);
  std::set<std::string> http_ok() const;
  // `value` "allow" or "deny"; any other text removes the answer.
  void set_perm(const std::string& site, const std::string& kind, const std::string& value);
  std::optional<std::string> perm(const std::string& site, const std::string& kind) const;

 private:
  mutable std::mutex mutex_;
  std::set<std::string> http_ok_;
  std::map<std::string, std::map<std::string, std::string>> perms_;
};

}  // namespace qm::browser
