/*
 * Tests the two steps that decide whether an update is offered, without server or fixture:
 * comparing versions and reading the manifest. Both use a table, and the manifest is read for
 * linux-x86_64 throughout.
 */
#include "shell/updates/update_manifest.h"

#include <gtest/gtest.h>

namespace qm::shell {
namespace {

TEST(UpdateVersions, PrecedenceOfSemanticVersions) {
  // Each is lower than the next.
  const char* ordered[] = {"0.9.9",      "1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta",
                           "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",
                           "1.0.0",      "1.0.1",        "1.2.0",         "1.10.0",
                           "2.0.0",      "10.0.0"};
  // Compares all 14 * 14 pairs, so both directions and equality are covered. Numbers must be
  // compared as numbers: beta.2 is below beta.11 and 1.2.0 below 1.10.0, which comparing text
  // would turn round.
  for (std::size_t i = 0; i < std::size(ordered); ++i) {
    for (std::size_t j = 0; j < std::size(ordered); ++j) {
      // The results are dereferenced unchecked, so every entry in the list has to be a valid
      // version.
      const int c =
          compare_versions(*config::parse_semver(ordered[i]), *config::parse_semver(ordered[j]));
      EXPECT_EQ(c, i < j ? -1 : (i > j ? 1 : 0)) << ordered[i] << " vs " << ordered[j];
    }
  }
  // Build metadata after the plus sign has no part in precedence.
  EXPECT_EQ(
      compare_versions(*config::parse_semver("1.4.3+build.7"), *config::parse_semver("1.4.3")), 0);
}

TEST(UpdateManifest, ReadsBothPackageFormsAndSaysWhatIsMissing) {
  struct Case {
    std::string json;
    // There are two kinds of failure. With error the manifest as a whole is refused; with
    // package_error it is read and its version is known, but it offers no usable package for this
    // platform.
    std::string version, url, signature, package_error, error;
  } cases[] = {
      {R"({"version":"1.5.0","notes":"n","pub_date":"2026-01-01T00:00:00Z","platforms":{
          "windows-x86_64":{"url":"https://w","signature":"ws"},
          "linux-x86_64":{"url":"https://l","signature":"ls"}}})",
       "1.5.0", "https://l", "ls", "", ""},
      {R"({"version":"1.5.0-rc.1","url":"https://top","signature":"ts"})", "1.5.0-rc.1",
       "https://top", "ts", "", ""},
      {R"({"version":"1.5.0","platforms":{"darwin-aarch64":{"url":"u","signature":"s"}}})", "1.5.0",
       "", "", "The update manifest has no package for linux-x86_64", ""},
      {R"({"version":"1.5.0","platforms":{"linux-x86_64":{"url":"u"}}})", "1.5.0", "", "",
       "The update manifest's package for linux-x86_64 is not valid", ""},
      {R"({"version":"1.5.0"})", "1.5.0", "", "", "The update manifest names no package", ""},
      {R"({"version":"v1.5.0","url":"u","signature":"s"})", "", "", "", "",
       "The update manifest's version is not valid: v1.5.0"},
      {R"({"version":150})", "", "", "", "", "The update manifest has no version"},
      {R"({"version":"1.5.0","notes":7,"url":"u","signature":"s"})", "", "", "", "",
       "The update manifest is not valid"},
      {R"({"version":"1.5.0","platforms":[]})", "", "", "", "", "The update manifest is not valid"},
      {R"([1,2])", "", "", "", "", "The update manifest is not a JSON object"},
      {R"({"version":"1.5.0",)", "", "", "", "", "The update manifest is not a JSON object"},
  };
  for (const Case& c : cases) {
    auto m = parse_update_manifest(c.json, "linux-x86_64");
    if (!c.error.empty()) {
      ASSERT_FALSE(m) << c.json;
      EXPECT_EQ(m.error(), c.error) << c.json;
      // A refused manifest has no fields to compare.
      continue;
    }
    ASSERT_TRUE(m) << c.json << ": " << m.error();
    EXPECT_EQ(m->version_text, c.version);
    EXPECT_EQ(m->package_error, c.package_error) << c.json;
    // Exactly one of the two is present: a package, or the reason why there is none.
    EXPECT_EQ(m->package.has_value(), c.package_error.empty()) << c.json;
    if (m->package) {
      EXPECT_EQ(m->package->url, c.url);
      EXPECT_EQ(m->package->signature, c.signature);
    }
  }
}

}  // namespace
}  // namespace qm::shell
