/*
 * Checks the settings kept per site: how a URL becomes a site key, how lookups fall back to the
 * defaults, and how set_site changes an entry, writes sites.json and reloads tabs. Entries live in
 * the Browser's sites map under the host that site_host gives. The bool passed to the lookups and
 * setters says whether a private window is asking; private changes are kept apart from the stored
 * map. Cases run on a new fixture, so a missing file means that this call wrote nothing.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "browser/settings/set_site.h"
#include "browser/settings/site_lookup.h"
#include "browser/storage/record_json.h"
#include "browser_fixture.h"

namespace qm::browser {
namespace {

using testing::BrowserFixture;
using testing::window_with;

TEST(Sites, SiteHost) {
  struct Case {
    std::string url;
    std::string want;
  } cases[] = {
      {"https://www.Example.COM/a", "example.com"},
      {"https://www.www.example.com/", "example.com"},
      {"http://wwwexample.com/", "wwwexample.com"},
      {"https://sub.www.example.com/", "sub.www.example.com"},
      {"https://www./", ""},
      {"https://127.0.0.1:8080/", "127.0.0.1"},
      {"http://[::1]/", "[::1]"},
      {"foo://WWW.Opaque.Host/x", "opaque.host"},
      {"file:///etc/hosts", ""},
      {"about:blank", ""},
      {"not a url", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(site_host(c.url), c.want) << c.url;
}

// Leaves the other fields at their defaults. An empty level means the site has chosen none.
Site site_of(std::string level, bool fingerprinting) {
  Site s;
  s.shields = std::move(level);
  s.fingerprinting = fingerprinting;
  return s;
}

// A site's own level wins over the default, and an empty one falls back to it. Fingerprinting
// follows the same order, but an effective level of "off" forces it to false: default "off" with
// fingerprinting true gives false, and so does a site set to "off" with true.
TEST(Sites, LookupsFallBackToTheDefaults) {
  struct Case {
    std::string default_level;
    bool default_fingerprinting;
    // No entry at all, as against Site{}, which is an entry with nothing chosen. Lookups have to
    // treat both alike.
    std::optional<Site> site;
    std::string want_level;
    bool want_fingerprinting;
  } cases[] = {
      {"standard", true, std::nullopt, "standard", true},
      {"aggressive", false, std::nullopt, "aggressive", false},
      {"off", true, std::nullopt, "off", false},
      {"standard", true, site_of("off", true), "off", false},
      {"off", false, site_of("aggressive", true), "aggressive", true},
      {"standard", true, site_of("", false), "standard", false},
      {"aggressive", false, Site{}, "aggressive", false},
  };
  for (const Case& c : cases) {
    BrowserFixture f;
    Browser b(f.env());
    b.settings.lock()->shields = c.default_level;
    b.settings.lock()->fingerprinting = c.default_fingerprinting;
    if (c.site) (*b.sites.lock())["a.test"] = *c.site;
    EXPECT_EQ(site_level(b, "a.test", false), c.want_level);
    EXPECT_EQ(site_fingerprinting(b, "a.test", false), c.want_fingerprinting);
    EXPECT_EQ(site_settings(b, "a.test", false), c.site.value_or(Site{}));
  }
  // Reading a site without an entry must not create one, as operator[] on the map would.
  BrowserFixture f;
  Browser b(f.env());
  site_settings(b, "a.test", false);
  EXPECT_TRUE(b.sites.lock()->empty());
}

// Valid values are stored and invalid ones leave their field alone, yet the entry is still
// created: an unknown "usb" permission gives an empty Site. For a known permission, a value that
// is missing, empty or not a string removes it, while the unknown word "ask" keeps what was there.
// Without a usable site name nothing is stored.
TEST(Sites, SetSiteTable) {
  Site camera;
  camera.perms["camera"] = "allow";
  Site chosen;
  chosen.shields = "aggressive";
  chosen.fingerprinting = false;
  chosen.cookies = "thirdparty";
  chosen.scripts_blocked = true;
  chosen.http_ok = true;
  chosen.perms = {{"camera", "allow"}, {"microphone", "deny"}};
  struct Case {
    std::string args;
    std::optional<Site> before;
    std::optional<Site> want;  // none: no entry, nothing written
  } cases[] = {
      {R"({"site":"a.test","perm":"camera","value":"allow"})", std::nullopt, camera},
      {R"({"site":"a.test","perm":"camera"})", camera, Site{}},
      {R"({"site":"a.test","perm":"camera","value":""})", camera, Site{}},
      {R"({"site":"a.test","perm":"camera","value":7})", camera, Site{}},
      {R"({"site":"a.test","perm":"camera","value":"ask"})", camera, camera},
      {R"({"site":"a.test","perm":"usb","value":"allow"})", std::nullopt, Site{}},
      {R"({"site":"a.test","shields":"max"})", std::nullopt, Site{}},
      {R"({"site":"a.test","shields":"Off","cookies":"none","fingerprinting":"no",)"
       R"("scripts_blocked":1,"http_ok":true})",
       std::nullopt, Site{}},
      {R"({"site":"a.test","shields":"aggressive","fingerprinting":false,"cookies":"thirdparty",)"
       R"("scripts_blocked":true,"perm":"microphone","value":"deny"})",
       camera,
       [&] {
         // The call adds to the entry: camera was there before and microphone comes from the
         // arguments. http_ok is not named in them, so it stays false.
         Site s = chosen;
         s.http_ok = false;
         return s;
       }()},
      // Everything back to the defaults, for a site's reset.
      {R"({"site":"a.test","shields":"","fingerprinting":null,"scripts_blocked":false,)"
       R"("http_ok":false,"perm":"camera"})",
       [&] {
         // Starts without cookies and microphone because the arguments do not reset those.
         // Everything else goes back, and the entry remains as an empty Site instead of being
         // erased.
         Site s = chosen;
         s.cookies.clear();
         s.perms.erase("microphone");
         return s;
       }(),
       Site{}},
      {R"({"site":"a.test"})", chosen, chosen},
      {R"({"site":""})", std::nullopt, std::nullopt},
      {R"({"site":7})", std::nullopt, std::nullopt},
      {R"({"shields":"off"})", std::nullopt, std::nullopt},
      {R"(["a.test"])", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    BrowserFixture f;
    Browser b(f.env());
    if (c.before) (*b.sites.lock())["a.test"] = *c.before;
    set_site(b, nlohmann::json::parse(c.args), false);
    const auto sites = b.sites.copy();
    // Rows without a wanted entry also require that sites.json was not even created.
    if (!c.want) {
      EXPECT_EQ(sites.size(), c.before ? 1u : 0u) << c.args;
      EXPECT_FALSE(std::filesystem::exists(f.file("sites.json"))) << c.args;
      continue;
    }
    // Stops the test here if the entry is missing, since at() below would throw.
    ASSERT_EQ(sites.count("a.test"), 1u) << c.args;
    EXPECT_EQ(sites.at("a.test"), *c.want) << c.args;
    EXPECT_EQ(f.text("sites.json"), sites_file_text(sites)) << c.args;
  }
}

// A key of 253 characters is stored and one of 254 is refused.
TEST(Sites, SiteKeyLengthLimit) {
  for (const auto& [size, stored] : {std::pair{253u, true}, std::pair{254u, false}}) {
    BrowserFixture f;
    Browser b(f.env());
    set_site(b, {{"site", std::string(size, 'a')}, {"shields", "off"}}, false);
    EXPECT_EQ(b.sites.lock()->size(), stored ? 1u : 0u) << size;
  }
}

// Only a reload value of false holds the reload back; leaving it out or passing 0 still reloads.
// The b.test row shows that a call that changes no field reloads too.
TEST(Sites, SetSiteReloadsTheSitesTabs) {
  struct Case {
    std::string args;
    std::vector<std::string> want;
  } cases[] = {
      {R"({"site":"a.test","shields":"off"})", {"btab-1-2", "btab-1-4", "btab-5-6"}},
      {R"({"site":"a.test","shields":"off","reload":true})", {"btab-1-2", "btab-1-4", "btab-5-6"}},
      {R"({"site":"a.test","shields":"off","reload":0})", {"btab-1-2", "btab-1-4", "btab-5-6"}},
      {R"({"site":"a.test","shields":"off","reload":false})", {}},
      {R"({"site":"b.test"})", {"btab-1-3"}},
      {R"({"site":"c.test"})", {}},
  };
  for (const Case& c : cases) {
    BrowserFixture f;
    Browser b(f.env());
    (*b.windows.lock())["browser-1"] =
        window_with(1, {"https://a.test/x", "https://b.test/", "http://www.A.test/y"});
    (*b.windows.lock())["browser-5"] = window_with(5, {"https://www.www.a.test/"});
    set_site(b, nlohmann::json::parse(c.args), false);
    EXPECT_EQ(f.calls->reloads, c.want) << c.args;
  }
}

// A private window's change lives for the run only: nothing is written, normal windows keep the
// stored entry, and the private entry starts from it.
TEST(Sites, APrivateWindowsChangeStaysInTheRun) {
  BrowserFixture f;
  Browser b(f.env());
  Site stored;
  stored.perms["camera"] = "allow";
  (*b.sites.lock())["a.test"] = stored;
  (*b.windows.lock())["browser-1"] = window_with(1, {"https://a.test/x"});
  // The second tab shows another site, so the reload check below also proves that tabs are picked
  // by site.
  BrowserWindow priv = window_with(5, {"https://a.test/y", "https://b.test/"});
  priv.is_private = true;
  (*b.windows.lock())["browser-5"] = priv;

  set_site(b, nlohmann::json::parse(R"({"site":"a.test","shields":"off","scripts_blocked":true})"),
           true);
  EXPECT_FALSE(std::filesystem::exists(f.file("sites.json")));
  EXPECT_EQ(b.sites.copy().at("a.test"), stored);
  EXPECT_EQ(site_level(b, "a.test", false), "standard");
  EXPECT_EQ(site_level(b, "a.test", true), "off");
  // Follows from the private level "off", which turns fingerprinting off whatever its own value
  // is.
  EXPECT_FALSE(site_fingerprinting(b, "a.test", true));
  Site seen = site_settings(b, "a.test", true);
  EXPECT_TRUE(seen.scripts_blocked);
  // The camera permission was carried over from the stored entry when the private one was made.
  EXPECT_EQ(seen.perms, stored.perms);
  // browser-1 shows a.test as well, but a private change must not reload a normal window's tab.
  EXPECT_EQ(f.calls->reloads, std::vector<std::string>{"btab-5-6"});

  // A site with no entry of its own: a private window still sees the stored one.
  (*b.sites.lock())["c.test"].shields = "aggressive";
  EXPECT_EQ(site_level(b, "c.test", true), "aggressive");
  // The first private change to c.test copies the stored entry and then applies the function, so
  // "aggressive" survives next to the new permission. The stored entry gets no permission.
  update_site(b, "c.test", true, [](Site& s) { s.perms["microphone"] = "deny"; });
  EXPECT_EQ(site_settings(b, "c.test", true).shields, "aggressive");
  EXPECT_TRUE(b.sites.copy().at("c.test").perms.empty());
  EXPECT_FALSE(std::filesystem::exists(f.file("sites.json")));
}

// Levels are matched by exact case; "Aggressive" and the empty string leave "standard" in place.
TEST(Sites, SetDefaultShields) {
  for (const auto& [level, want] :
       {std::pair{"aggressive", "aggressive"}, std::pair{"Aggressive", "standard"},
        std::pair{"", "standard"}, std::pair{"off", "off"}}) {
    BrowserFixture f;
    Browser b(f.env());
    set_default_shields(b, level);
    EXPECT_EQ(b.settings.lock()->shields, want) << level;
    // Even an accepted level changes the settings in memory only. This call does not write the
    // file.
    EXPECT_FALSE(std::filesystem::exists(f.file("settings.json")));
  }
}

}  // namespace
}  // namespace qm::browser
