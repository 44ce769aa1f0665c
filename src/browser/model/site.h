#pragma once

#include <map>
#include <optional>
#include <string>

namespace qm::browser {

// One site's own settings, keyed by its site key (`site_host`) in "sites.json". A site whose
// members all hold their defaults means the same as no entry.
struct Site {
  std::string shields;                 // empty: the browser's default level
  std::optional<bool> fingerprinting;  // none: the browser's default
  std::string cookies;                 // "all" or "thirdparty"; empty: none chosen
  bool scripts_blocked = false;
  bool http_ok = false;  // HTTPS upgrade given up for the site
  // Permission kind ("camera", "display", "microphone", "geolocation", "notifications") to
  // "allow" or "deny".
  std::map<std::string, std::string> perms;

  friend bool operator==(const Site&, const Site&) = default;
};

}  // namespace qm::browser
