#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "browser/navigation/navigation_shields.h"
#include "browser/navigation/private_sites.h"
#include "browser/navigation/tab_navigation.h"
#include "browser/state/browser.h"
#include "unit/browser/browser_fixture.h"
#include "util/url.h"

namespace qm::browser::testing {

// Cleans every "utm_" parameter and upgrades every http URL whose site is not in the set.
class FakeShields final : public NavigationShields {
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

// A browser with one normal window ("browser-1": tabs btab-1-2, btab-1-3) and one private
// window ("browser-4": btab-4-5), the fake shields and a clock the test moves.
class NavFixture {
 public:
  NavFixture() : state(std::make_shared<Browser>(files.env())) {
    auto windows = state->windows.lock();
    (*windows)["browser-1"] = window_with(1, {"https://start.test/", "about:blank"});
    BrowserWindow priv = window_with(4, {"about:blank"});
    priv.is_private = true;
    (*windows)["browser-4"] = priv;
  }

  NavigationEnv env() {
    return NavigationEnv{*state, shields, private_sites, [this] { return clock; },
                         [this](const std::string& tab) { refreshed.push_back(tab); }};
  }

  Tab tab(const std::string& label) {
    auto windows = state->windows.lock();
    for (auto& [_, w] : *windows) {
      for (const Tab& t : w.tabs) {
        if (t.id == label) return t;
      }
    }
    return {};
  }
  bool sites_written() const { return std::filesystem::exists(files.file("sites.json")); }

  BrowserFixture files;
  std::shared_ptr<Browser> state;
  FakeShields shields;
  PrivateSites private_sites;
  std::chrono::steady_clock::time_point clock{std::chrono::hours(1)};
  std::vector<std::string> refreshed;
};

}  // namespace qm::browser::testing
