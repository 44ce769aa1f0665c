/*
 * Stands in for the shields with three small fixed rules that depend only on the arguments, so
 * tests can predict each answer. An empty optional means the URL needs no change.
 */
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "shields/api/shields_service.h"
#include "util/url.h"

namespace qm::testing {

// Cleans every "utm_" parameter, upgrades every http URL whose site is not in the set, and
// takes "video.test" and its subdomains for sites that need protected video.
class FakeShields final : public shields::UnavailableShieldsService {
 public:
  std::optional<util::Url> clean_navigation_url(const util::Url& in) override {
    if (!in.query()) return std::nullopt;
    util::Url url = in;
    std::string kept;
    std::string_view q = *url.query();
    bool dropped = false;
    // "utm_a=1&x=2&&y=3" becomes "x=2&y=3": empty parts vanish, but only a dropped "utm_" part
    // makes the result count as changed.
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
    url.set_search(kept);
    return url;
  }
  std::optional<util::Url> https_upgrade_url(
      const util::Url& in, const std::set<std::string, std::less<>>& http_ok) override {
    if (in.scheme() != "http") return std::nullopt;
    std::string host = in.hostname();
    while (host.starts_with("www.")) host.erase(0, 4);
    if (http_ok.contains(host)) return std::nullopt;
    util::Url url = in;
    url.set_protocol("https");
    return url;
  }
  bool is_drm_site(std::string_view host) override {
    // The leading dot keeps "myvideo.test" from matching.
    return host == "video.test" || host.ends_with(".video.test");
  }
};

}  // namespace qm::testing
