/*
 * Checks the site configuration from its text up to the cache that shares it between threads.
 * Parsing tells a bad text, which gives no value, from a valid but empty one; loading from a file
 * turns every failure tried here into an empty configuration. Host matching is tested on a
 * configuration built by hand. The cache is tested with loaders that count their calls, and then
 * with one thread clearing it while another reads.
 */
#include "shields/https_upgrade/site_config.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "shields/https_upgrade/site_config_cache.h"
#include "support/test_files.h"

namespace qm::shields {
namespace {

TEST(ParseSiteConfig, ReadsTheObjectAndTheArrayForm) {
  const SiteConfig full{{{"a.example", "UA 2"}}, {"drm.example"}, {"safari.example"}};
  // Repeats are treated differently by depth: a key repeated inside "ua" keeps its last value, but
  // a repeated top-level member rejects the whole text, even one that is otherwise ignored. The
  // array form goes by position and may stop early, but a fourth element is an error.
  const struct {
    const char* name;
    const char* text;
    std::optional<SiteConfig> expected;
  } cases[] = {
      {"all three",
       R"({"ua":{"a.example":"UA 2"},"drm":["drm.example"],"open_in_safari":["safari.example"]})",
       full},
      {"a ua key given twice keeps the last",
       R"({"ua":{"a.example":"UA 1","a.example":"UA 2"},"drm":["drm.example"],"open_in_safari":["safari.example"]})",
       full},
      {"members missing", "{}", SiteConfig{}},
      {"other members skipped whatever they hold", R"({"drm":["d"],"x":{"y":[1,{"z":null}]}})",
       SiteConfig{{}, {"d"}, {}}},
      {"array form", R"([{"a.example":"UA 2"},["drm.example"],["safari.example"]])", full},
      {"short array form", R"([{}, ["d"]])", SiteConfig{{}, {"d"}, {}}},
      {"empty array form", "[]", SiteConfig{}},
      {"array form too long", R"([{}, [], [], []])", std::nullopt},
      {"array form of the wrong types", R"([[], [], []])", std::nullopt},
      {"a member given twice", R"({"drm":["a"],"drm":["b"]})", std::nullopt},
      {"an ignored member given twice", R"({"x":1,"x":2})", std::nullopt},
      {"drm not an array", R"({"drm":"a"})", std::nullopt},
      {"drm holding a number", R"({"drm":["a",1]})", std::nullopt},
      {"drm null", R"({"drm":null})", std::nullopt},
      {"ua value not a string", R"({"ua":{"a":1}})", std::nullopt},
      {"open_in_safari not an array", R"({"open_in_safari":{}})", std::nullopt},
      {"not JSON", "{", std::nullopt},
      {"trailing text", "{} {}", std::nullopt},
      {"a string", R"("drm")", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_site_config(c.text), c.expected) << c.name;
}

TEST(IsDrmSite, MatchesTheSiteItsWwwFormAndSubdomains) {
  const SiteConfig config{{}, {"stream.example", "www.tv.example"}, {}};
  const struct {
    const char* host;
    bool drm;
  } cases[] = {
      {"stream.example", true},       {"www.stream.example", true}, {"a.b.stream.example", true},
      {"www.a.stream.example", true}, {"mystream.example", false},  {"stream.example.org", false},
      {"www.tv.example", false},  // the host loses its "www." before the comparison
      {"www.www.tv.example", true},   {"STREAM.example", false},    {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_drm_site(config, c.host), c.drm) << c.host;
}

TEST(LoadSiteConfig, IsEmptyForAMissingOrBadFile) {
  testing::TempDir dir;
  testing::write_text(dir / "good.json", R"({"drm":["a.example"]})");
  // The repeated member makes the file unparsable, so not even the first "drm" value is kept.
  testing::write_text(dir / "twice.json", R"({"drm":["a.example"],"drm":[]})");
  EXPECT_EQ(load_site_config(dir / "good.json").drm, std::vector<std::string>{"a.example"});
  EXPECT_EQ(load_site_config(dir / "twice.json"), SiteConfig{});
  EXPECT_EQ(load_site_config(dir / "missing.json"), SiteConfig{});
  // A path that exists but is a folder counts as a failed read.
  EXPECT_EQ(load_site_config(dir.path()), SiteConfig{});
  EXPECT_EQ(load_site_config(std::nullopt), SiteConfig{});
}

TEST(SiteConfigCache, LoadsOnceUntilCleared) {
  SiteConfigCache cache;
  int loads = 0;
  // Each load returns a different value, "v1" and then "v2", so the result itself shows which load
  // it came from.
  auto load = [&loads] {
    ++loads;
    return SiteConfig{{}, {"v" + std::to_string(loads)}, {}};
  };
  EXPECT_EQ(cache.get(load)->drm[0], "v1");
  EXPECT_EQ(cache.get(load)->drm[0], "v1");
  EXPECT_EQ(loads, 1);
  cache.clear();
  EXPECT_EQ(cache.get(load)->drm[0], "v2");
  EXPECT_EQ(loads, 2);
}

// The cache has to tell "loaded and empty" from "not loaded"; otherwise a missing file would be
// read again at every question.
TEST(SiteConfigCache, KeepsAnEmptyResultToo) {
  SiteConfigCache cache;
  int loads = 0;
  auto load = [&loads] {
    ++loads;
    return SiteConfig{};
  };
  cache.get(load);
  cache.get(load);
  EXPECT_EQ(loads, 1);
}

TEST(SiteConfigCache, GivesReadersAConfigWhileAnotherThreadClears) {
  SiteConfigCache cache;
  std::atomic<bool> done{false};
  std::thread clearer([&] {
    while (!done) cache.clear();
  });
  for (int i = 0; i < 2000; ++i) {
    // The configuration must stay valid in the reader's hands after the cache has let go of it,
    // since a clear can come between this line and the next.
    const auto config = cache.get([] { return SiteConfig{{}, {"a"}, {}}; });
    ASSERT_EQ(config->drm.size(), 1u);
  }
  // Set before the join, which would otherwise wait for a loop that does not end.
  done = true;
  clearer.join();
}

}  // namespace
}  // namespace qm::shields
