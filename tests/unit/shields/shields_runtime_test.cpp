/*
 * Runs the shields runtime and its updater thread against temporary folders and a local server,
 * with the waits between cycles under the test's control. A test writes a shipped set, publishes a
 * newer one and starts the thread, which builds its engines and then waits. reached(n) tells that
 * the thread has come to its nth wait, so the work before it is finished and can be checked;
 * release() lets the next cycle run. The last tests need no thread: they check settings read from
 * an environment and the rule groups of each level.
 */
#include "shields/shields_runtime.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "served_sets.h"
#include "step_clock.h"
#include "util/minisign.h"

namespace qm::shields {
namespace {

using std::chrono::milliseconds;

// Two minutes before the first check and six hours between later ones. The step clock stands in
// for these waits, so the values matter only as what the thread asks for.
constexpr UpdaterTimings kTimings{milliseconds(120'000), milliseconds(21'600'000)};

// Shared set-up for the runtime tests. The runtime is a local of each test while the folders and
// the server are members, so these outlive the thread that uses them.
class ShieldsRuntimeTest : public ::testing::Test {
 protected:
  // A runtime over the test's folders and server, on the step clock.
  std::unique_ptr<ShieldsRuntime> runtime(BlocklistLimits limits = {milliseconds(5000),
                                                                    milliseconds(5000)}) {
    auto clock = std::make_unique<StepClock>();
    // The address is taken before the clock moves into the settings, after which the local pointer
    // is null. The runtime's side owns the clock, so clock_ is usable only while that runtime
    // lives, and another call to runtime() points it at the new clock.
    clock_ = clock.get();
    // Only the source, that is the server's address and the trusted key, is taken from this
    // update. Its own time limits are dropped for those passed in.
    auto update = served_.update(sets_.folders());
    ShieldsSettings s{sets_.folders(), update.source, limits, kTimings, std::move(clock)};
    return std::make_unique<ShieldsRuntime>(std::move(s));
  }
  // Writes a shipped set whose manifest lists no files. The site configuration, and any lists a
  // test adds, simply lie beside it and are still expected to be read.
  void ship(const std::string& version, const std::string& site_config) {
    ListSets::write_set(sets_.shipped(), ListSets::manifest_of(version));
    testing::write_text(sets_.shipped() / "site-config.json", site_config);
  }

  ListSets sets_;
  ServedSets served_;
  StepClock* clock_ = nullptr;
};

TEST_F(ShieldsRuntimeTest, BuildsAtOnceThenUpdatesEachCycleOnOneThread) {
  ship("1", R"({"drm": ["one.example"]})");
  served_.publish("2", {{"site-config.json", R"({"drm": ["two.example"]})"},
                        {"easylist.txt", "||ads.example^\n"}});
  auto shields = runtime();
  EXPECT_EQ(shields->lists_version(), std::nullopt) << "nothing is built before the start";
  // The site configuration is read on demand, without engines. This call also fills its cache from
  // version 1, which gives the check after the install something to find emptied.
  EXPECT_TRUE(shields->is_drm_site("www.one.example"));
  shields->init_shields();
  shields->init_shields();  // a second browser window

  ASSERT_TRUE(clock_->reached(1));
  // At its first wait the thread has already built the shipped set, so protection does not depend
  // on the network.
  EXPECT_EQ(shields->lists_version(), "1");
  EXPECT_EQ(served_.requests("/latest.json"), 0u) << "the first check waits";

  clock_->release();
  ASSERT_TRUE(clock_->reached(2));
  EXPECT_EQ(shields->lists_version(), "2");
  // Both folders now hold this file, and the downloaded one must win because its set is newer.
  EXPECT_EQ(shields->blocklist_data_file("site-config.json"),
            sets_.downloaded() / "site-config.json");
  EXPECT_FALSE(shields->is_drm_site("one.example")) << "the cache is emptied by the install";
  EXPECT_TRUE(shields->is_drm_site("two.example"));

  // Nothing newer: nothing rebuilt, the thread waits for its next cycle.
  clock_->release();
  ASSERT_TRUE(clock_->reached(3));
  // Two cycles each asked for the manifest once. The second found version 2 already installed, so
  // the list file was fetched only in the first.
  EXPECT_EQ(served_.requests("/latest.json"), 2u);
  EXPECT_EQ(served_.requests("/2/easylist.txt"), 1u);
}

TEST_F(ShieldsRuntimeTest, WaitsOnceForTheFirstCheckAndThenEachInterval) {
  ship("1", "{}");
  auto shields = runtime();
  StepClock* clock = clock_;
  shields->init_shields();
  shields->init_shields();
  ASSERT_TRUE(clock->reached(1));
  clock->release();
  ASSERT_TRUE(clock->reached(2));
  // Read once the second wait has begun, so both entries are there: 120000 ms, then 21600000 ms.
  const auto waits = clock->waits();
  // One thread for both windows: a second one would have begun a first wait of its own.
  EXPECT_EQ(waits, (std::vector<milliseconds>{kTimings.first_check, kTimings.interval}));
}

TEST_F(ShieldsRuntimeTest, AStalledServiceHoldsTheThreadOnlyUntilItsTimeOut) {
  ship("1", "{}");
  served_.publish("2", {});
  // Replaces the manifest route that publish() has just set, leaving the signature route in place.
  // The answer is held back for 30 s against limits of 4 s, so the check can end only by timing
  // out.
  served_.route("/latest.json", {200, {}, "{}", milliseconds(30000)});
  auto shields = runtime({milliseconds(4000), milliseconds(4000)});
  shields->init_shields();
  ASSERT_TRUE(clock_->reached(1));
  clock_->release();
  ASSERT_TRUE(clock_->reached(2)) << "the stalled check never ended";
  EXPECT_EQ(shields->lists_version(), "1");

  // The next cycle runs and installs once the service answers again.
  served_.publish("2", {});
  clock_->release();
  ASSERT_TRUE(clock_->reached(3));
  EXPECT_EQ(shields->lists_version(), "2");
}

TEST_F(ShieldsRuntimeTest, StaysWithoutEnginesWhenThereIsNoSet) {
  auto shields = runtime();
  shields->init_shields();
  ASSERT_TRUE(clock_->reached(1));
  EXPECT_EQ(shields->lists_version(), std::nullopt);
  EXPECT_EQ(shields->content_rules(), std::nullopt);
  // With no engines a request is let through rather than blocked.
  EXPECT_EQ(
      shields->decide_request({"https://ads.example/a.png", "https://site.example/", "image"}),
      RequestVerdict::kAllowed);
  EXPECT_FALSE(shields->is_drm_site("netflix.com"));
  // Cleaning still runs its table steps without engines.
  const auto cleaned =
      shields->clean_navigation_url(*util::Url::parse("https://example.com/?fbclid=1"));
  ASSERT_TRUE(cleaned);
  // The tracking parameter was the whole query, so the question mark goes with it.
  EXPECT_EQ(cleaned->href(), "https://example.com/");
}

TEST_F(ShieldsRuntimeTest, JudgesRequestsTrackersFirstThenAds) {
  ship("1", "{}");
  testing::write_text(sets_.shipped() / "easyprivacy.txt", "||both.example^\n||tracker.example^\n");
  // both.example stands in both lists, so its verdict shows which is asked first. The @@ line is
  // an exception that lifts the ads.example block for addresses under /fine/.
  testing::write_text(sets_.shipped() / "easylist.txt",
                      "||both.example^\n||ads.example^\n@@||ads.example/fine/\n");
  auto shields = runtime();
  // The same host is judged an ad once the engines exist; until then the answer must be to allow.
  const PageRequest before{"https://ads.example/x.js", "https://site.example/", "script"};
  EXPECT_EQ(shields->decide_request(before), RequestVerdict::kAllowed) << "nothing built yet";
  shields->init_shields();
  ASSERT_TRUE(clock_->reached(1));
  const struct {
    const char* url;
    RequestVerdict verdict;
  } cases[] = {
      {"https://both.example/x.js", RequestVerdict::kTracker},
      {"https://tracker.example/x.js", RequestVerdict::kTracker},
      {"https://ads.example/x.js", RequestVerdict::kAd},
      {"https://ads.example/fine/x.js", RequestVerdict::kAllowed},
      {"https://site.example/x.js", RequestVerdict::kAllowed},
      {"not a url", RequestVerdict::kAllowed},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shields->decide_request({c.url, "https://site.example/", "script"}), c.verdict)
        << c.url;
  }
  const auto rules = shields->content_rules();
  ASSERT_TRUE(rules);
  EXPECT_EQ(rules->version, "1");
  EXPECT_NE(rules->network.find("tracker"), std::string::npos);
}

TEST(BlocklistUpdaterTest, NoExceptionEndsTheThread) {
  ListSets sets;
  ServedSets served;
  ListSets::write_set(sets.shipped(), ListSets::manifest_of("1"));
  served.publish("2", {});
  auto update = served.update(sets.folders());
  // The hook throws once a set has been installed. An exception that left the thread's function
  // would end the whole process through std::terminate, so the updater has to catch it.
  update.installed = [] { throw std::runtime_error("the hook failed"); };
  Shields shields;
  auto clock = std::make_unique<StepClock>();
  StepClock* steps = clock.get();
  BlocklistUpdater updater(shields, update, kTimings, std::move(clock));
  updater.start();
  ASSERT_TRUE(steps->reached(1));
  steps->release();
  ASSERT_TRUE(steps->reached(2)) << "the thread ended with the exception";
  // Another cycle shows that the loop goes on as usual and did not merely survive the throw.
  steps->release();
  ASSERT_TRUE(steps->reached(3));
}

TEST(ShieldsSettings, TestBuildsTakeShorterDelaysFromTheEnvironment) {
  // The last two values are refused for different reasons: "0" is a number but not a positive one,
  // and "12x" has text after its digits.
  const std::map<std::string, std::string> env = {{"QM_SHIELDS_FIRST_CHECK_MS", "1500"},
                                                  {"QM_SHIELDS_INTERVAL_MS", "3000"},
                                                  {"QM_SHIELDS_MANIFEST_TIMEOUT_MS", "0"},
                                                  {"QM_SHIELDS_FILE_TIMEOUT_MS", "12x"}};
  // Behaves like getenv: null for a name that is not set, otherwise a pointer into the map's own
  // string, valid as long as env is unchanged.
  const auto lookup = [&env](const char* name) -> const char* {
    const auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  };
  const auto s = shields_settings(std::filesystem::path("/data"), std::nullopt, lookup);
  EXPECT_EQ(s.folders.data_dir, std::filesystem::path("/data"));
  EXPECT_EQ(s.source.base_url, "https://localhost/desktop/files/blocklists");
  EXPECT_TRUE(util::parse_minisign_public_key(s.source.public_key).key) << "the built-in key";
  EXPECT_EQ(s.timings.first_check, milliseconds(1500));
  EXPECT_EQ(s.timings.interval, milliseconds(3000));
  // Values that are no positive number leave the defaults.
  EXPECT_EQ(s.limits.manifest_timeout, BlocklistLimits{}.manifest_timeout);
  EXPECT_EQ(s.limits.file_timeout, BlocklistLimits{}.file_timeout);

  // An empty lookup must be accepted and leave the default timings.
  const auto plain = shields_settings(std::nullopt, std::nullopt, {});
  EXPECT_EQ(plain.timings.first_check, UpdaterTimings{}.first_check);
  EXPECT_EQ(plain.timings.interval, UpdaterTimings{}.interval);
}

// Only the exact text "off" turns every group off. Unknown text, the empty string and "Off" with a
// capital all fall back to the standard groups, so a damaged setting does not remove protection.
TEST(RuleGroups, FollowTheShieldsLevel) {
  const struct {
    const char* level;
    RuleGroups groups;
  } cases[] = {{"off", {}},
               {"standard", {true, true, false}},
               {"aggressive", {true, true, true}},
               {"", {true, true, false}},
               {"Off", {true, true, false}}};
  for (const auto& c : cases) EXPECT_EQ(rule_groups_for_level(c.level), c.groups) << c.level;
}

}  // namespace
}  // namespace qm::shields
