#pragma once

#include <optional>
#include <set>
#include <string>

namespace qm::browser {

// What the tab navigation policy asks of shields. Any thread.
class NavigationShields {
 public:
  virtual ~NavigationShields() = default;
  // The cleaned URL, only when cleaning changed it (redirect wrappers unwrapped, tracking
  // parameters removed, the filters' rewrite applied).
  virtual std::optional<std::string> clean_navigation_url(const std::string& url) = 0;
  // The https form of a plain http URL that should be upgraded; `http_ok` holds the site keys
  // that keep http.
  virtual std::optional<std::string> https_upgrade_url(const std::string& url,
                                                       const std::set<std::string>& http_ok) = 0;
  // The host (or a parent domain of it) needs protected video.
  virtual bool is_drm_site(const std::string& host) = 0;
};

// Until shields are built: nothing is cleaned or upgraded and no site needs protected video.
class PassThroughShields final : public NavigationShields {
 public:
  std::optional<std::string> clean_navigation_url(const std::string&) override { return {}; }
  std::optional<std::string> https_upgrade_url(const std::string&,
                                               const std::set<std::string>&) override {
    return {};
  }
  bool is_drm_site(const std::string&) override { return false; }
};

}  // namespace qm::browser
