#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "shields/api/content_rules.h"
#include "util/url.h"

namespace qm::shields {

// A page's request as the tab's counters report it, for the engines to judge.
struct PageRequest {
  std::string url;
  std::string source_url;  // the tab's URL
  std::string type;        // a request type of the filter syntax ("image", "script", "xhr"...)
  std::string method = "GET";
};

// Which engine blocks a request: the privacy lists first, then the ads lists.
enum class RequestVerdict { kAllowed, kTracker, kAd };

// What the browser asks of shields. Thread: each call says; none blocks on the network.
class ShieldsService {
 public:
  virtual ~ShieldsService() = default;

  // Starts shields once: the engines are built from the set in force on a thread of their own,
  // which then keeps the set fresh. Later calls do nothing. UI thread, for each new browser
  // window.
  virtual void init_shields() = 0;

  // The cleaned form of an http(s) navigation (redirect pages unwrapped, tracking parameters
  // removed, the lists' parameter removal applied); none when nothing changed. Any thread.
  virtual std::optional<util::Url> clean_navigation_url(const util::Url& url) = 0;

  // The https form of a plain-http URL; none for local, address, single-label hosts and for
  // sites whose site key (the host without leading "www.") is in `http_ok_sites`. Any thread.
  virtual std::optional<util::Url> https_upgrade_url(
      const util::Url& url, const std::set<std::string, std::less<>>& http_ok_sites) = 0;

  // Whether the host (with or without "www.") is a site that needs DRM playback. Any thread.
  virtual bool is_drm_site(std::string_view host) = 0;

  // The version of the list set the engines were built from; none before the first build.
  // Any thread.
  virtual std::optional<std::string> lists_version() = 0;

  // How the engines judge a page's request; kAllowed before the first build. Any thread.
  virtual RequestVerdict decide_request(const PageRequest& request) = 0;

  // The latest content-blocker rules; none before the first build. Any thread.
  virtual std::optional<ContentRules> content_rules() = 0;

  // A data file of the list set in force ("sites.tsv", "site-config.json"), else the shipped
  // set's copy; none when neither has it. Any thread.
  virtual std::optional<std::filesystem::path> blocklist_data_file(std::string_view name) = 0;
};

// Stands in until shields are wired: nothing is cleaned, upgraded, blocked or known.
class UnavailableShieldsService : public ShieldsService {
 public:
  void init_shields() override {}
  std::optional<util::Url> clean_navigation_url(const util::Url&) override { return std::nullopt; }
  std::optional<util::Url> https_upgrade_url(const util::Url&,
                                             const std::set<std::string, std::less<>>&) override {
    return std::nullopt;
  }
  bool is_drm_site(std::string_view) override { return false; }
  std::optional<std::string> lists_version() override { return std::nullopt; }
  RequestVerdict decide_request(const PageRequest&) override { return RequestVerdict::kAllowed; }
  std::optional<ContentRules> content_rules() override { return std::nullopt; }
  std::optional<std::filesystem::path> blocklist_data_file(std::string_view) override {
    return std::nullopt;
  }
};

}  // namespace qm::shields
