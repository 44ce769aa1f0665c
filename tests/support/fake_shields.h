#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "browser/navigation/navigation_shields.h"
#include "util/url.h"

namespace qm::testing {

// Cleans every "utm_" parameter, upgrades every http URL whose site is not in the set, and
// takes "video.test" and its subdomains for sites that need protected video.
class FakeShields final : public browser::NavigationShields {
 public:
  std::optional<std::string> clean_navigation_url(const std::string& text) override {
    auto url = util::Url::parse(text);
    if (!url || !url->query()) return std::nullopt;
    std::string kept;
    std::string_view q = *url->query();
    bool dropped = false;
    while (!q.empty()) {
      const auto amp = q.find('&');
      const std::string_view part = q.substr(0, amp);
      if (part.starts_with("utm_")) {
        dropped = true;
      } else if (!part.empty()) {
        kept += (kept.empty() ? "" : "&") + std::string(part);
      }
      q = amp == std::string_view::npos ? std::string_view() : q.substr(amp + 1);
    }
    if (!dropped) return std::nullopt;
    url->set_search(kept);
    return url->href();
  }
  std::optional<std::string> https_upgrade_url(const std::string& text,
                                               const std::set<std::string>& http_ok) override {
    auto url = util::Url::parse(text);
    if (!url || url->scheme() != "http") return std::nullopt;
    std::string host = url->hostname();
    while (host.starts_with("www.")) host.erase(0, 4);
    if (http_ok.contains(host)) return std::nullopt;
    url->set_protocol("https");
    return url->href();
  }
  bool is_drm_site(const std::string& host) override {
    return host == "video.test" || host.ends_with(".video.test");
  }
};

}  // namespace qm::testing
