/*
 * Checks that ShieldsNavigation answers from a shields service once one is set, and from its own
 * fallback until then. Callers hand it strings, while the service works on parsed URLs. One object
 * goes through both states in turn: first with no service, then with a fake that rewrites URLs and
 * knows one site and one file.
 */
#include "app/shields_navigation.h"

#include <gtest/gtest.h>

#include "util/url.h"

namespace qm::app {
namespace {

// Strips "utm_" parameters (answering the same URL when none is there, as a service may), upgrades
// every http URL whose host is not kept, knows one DRM site and one data file.
class RecordingShields final : public shields::UnavailableShieldsService {
 public:
  std::optional<util::Url> clean_navigation_url(const util::Url& url) override {
    std::string href = url.href();
    if (auto at = href.find("?utm_"); at != std::string::npos) href.erase(at);
    return util::Url::parse(href);
  }
  std::optional<util::Url> https_upgrade_url(
      const util::Url& url, const std::set<std::string, std::less<>>& http_ok) override {
    if (url.protocol() != "http:" || http_ok.contains(url.hostname())) return std::nullopt;
    return util::Url::parse("https://" + url.href().substr(7));
  }
  bool is_drm_site(std::string_view host) override { return host == "video.test"; }
  std::optional<std::filesystem::path> blocklist_data_file(std::string_view name) override {
    if (name == "sites.tsv") return "/lists/sites.tsv";
    return std::nullopt;
  }
};

class FolderFiles final : public browser::BlocklistDataFiles {
 public:
  std::optional<std::filesystem::path> blocklist_data_file(std::string_view name) override {
    // Answers for every name, so a path under /shipped shows that the service gave none.
    return std::filesystem::path("/shipped") / name;
  }
};

TEST(ShieldsNavigationTest, AnswersThroughTheServiceOnceSet) {
  RecordingShields service;
  ShieldsNavigation shields(std::make_unique<FolderFiles>());
  using Opt = std::optional<std::string>;
  struct Case {
    const char* name;
    bool with_service;
    Opt cleaned;   // of "https://a.test/p?utm_x=1"
    Opt same;      // of "https://a.test/p": no change is none
    Opt upgraded;  // of "http://a.test/p"
    Opt kept;      // of "http://keep.test/", a kept site
    bool drm;      // "video.test"
    std::filesystem::path sites;
    std::filesystem::path other;  // "site-config.json"
  };
  const Case cases[] = {
      {"stand-in", false, {}, {}, {}, {}, false, "/shipped/sites.tsv", "/shipped/site-config.json"},
      {"service",
       true,
       "https://a.test/p",
       {},
       "https://a.test/p",
       {},
       true,
       "/lists/sites.tsv",
       "/shipped/site-config.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shields.set_service(c.with_service ? &service : nullptr);
    EXPECT_EQ(shields.clean_navigation_url("https://a.test/p?utm_x=1"), c.cleaned);
    // With the service set, the fake returns this URL unchanged, and that has to come out as no
    // answer.
    EXPECT_EQ(shields.clean_navigation_url("https://a.test/p"), c.same);
    EXPECT_EQ(shields.https_upgrade_url("http://a.test/p", {"keep.test"}), c.upgraded);
    EXPECT_EQ(shields.https_upgrade_url("http://keep.test/", {"keep.test"}), c.kept);
    EXPECT_EQ(shields.is_drm_site("video.test"), c.drm);
    EXPECT_EQ(shields.blocklist_data_file("sites.tsv"), c.sites);
    // The fallback works name by name: the fake lacks this file, so the shipped one is used even
    // with a service set.
    EXPECT_EQ(shields.blocklist_data_file("site-config.json"), c.other);
  }
  // The service is still set from the last row, so this covers a string that does not parse.
  EXPECT_EQ(shields.clean_navigation_url("not a url"), std::nullopt);
}

}  // namespace
}  // namespace qm::app
