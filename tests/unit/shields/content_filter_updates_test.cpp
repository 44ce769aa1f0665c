// The compiled lists follow each set of content rules the runtime stores, with no poll: the
// subscribers hear of each new set once its lists are ready, and not after they leave.
#include "shields/content_blocking/content_filter_updates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include "list_sets.h"
#include "platform/fake/fake_event_loop.h"
#include "platform/fake/fake_web_context.h"
#include "served_sets.h"
#include "shields/lists/common_filters.h"
#include "step_clock.h"
#include "support/run_until.h"
#include "support/test_files.h"
#include "util/worker_pool.h"

namespace qm::shields {
namespace {

using std::chrono::milliseconds;

constexpr UpdaterTimings kTimings{milliseconds(120'000), milliseconds(21'600'000)};

class ContentFilterUpdatesTest : public ::testing::Test {
 protected:
  ContentFilterUpdatesTest() {
    ListSets::write_set(sets.shipped(), ListSets::manifest_of("1"));
    testing::write_text(sets.shipped() / "easylist.txt", "||ads.example^\n##.ad\n");
    served.publish("2", {{"easylist.txt", "||ads.example^\n||more.example^\n##.ad\n"}});
    auto step = std::make_unique<StepClock>();
    clock = step.get();
    auto update = served.update(sets.folders());
    runtime =
        std::make_unique<ShieldsRuntime>(ShieldsSettings{sets.folders(),
                                                         update.source,
                                                         {milliseconds(5000), milliseconds(5000)},
                                                         kTimings,
                                                         std::move(step)});
  }
  // Serves the UI thread until `calls` reaches `want`, or a generous while.
  bool serve_until(const int& calls, int want) {
    qm::testing::run_until([&] { return calls >= want; }, [&] { return loop.run_pending(); },
                           std::chrono::seconds(10));
    return calls == want;
  }
  // A first run that builds the shipped set and leaves its compiled lists in the store.
  void compile_in_a_first_run() {
    ContentFilterUpdates first(*runtime, loop, web, "/filters", "9.9", pool);
    int calls = 0;
    first.subscribe([&] { ++calls; });
    runtime->init_shields();
    ASSERT_TRUE(clock->reached(1));
    ASSERT_TRUE(serve_until(calls, 1));
  }
  // The runtime of the run after it, which has built nothing yet.
  std::unique_ptr<ShieldsRuntime> next_run() {
    return std::make_unique<ShieldsRuntime>(
        ShieldsSettings{sets.folders(),
                        served.update(sets.folders()).source,
                        {milliseconds(5000), milliseconds(5000)},
                        kTimings,
                        std::make_unique<StepClock>()});
  }
  std::vector<std::string> network_ids(ContentFilters& filters) {
    std::vector<std::string> out;
    for (const auto& f : filters.filters_for({.network = true})) out.push_back(f->id());
    return out;
  }

  ListSets sets;
  ServedSets served;
  StepClock* clock = nullptr;
  std::unique_ptr<ShieldsRuntime> runtime;
  platform::fake::EventLoop loop;
  platform::fake::WebContext web;
  util::WorkerPool pool;
};

TEST_F(ContentFilterUpdatesTest, EachStoredSetReachesTheSubscribersOnceCompiled) {
  ContentFilterUpdates filters(*runtime, loop, web, "/filters", "9.9", pool);
  int calls = 0;
  const std::uint64_t id = filters.subscribe([&] { ++calls; });
  EXPECT_TRUE(network_ids(filters).empty()) << "nothing before the first build";

  // The shipped set at the start, then the downloaded one, each told once.
  runtime->init_shields();
  for (const char* set : {"1", "2"}) {
    SCOPED_TRACE(set);
    if (set[0] != '1') clock->release();
    ASSERT_TRUE(clock->reached(calls + 1));
    ASSERT_TRUE(serve_until(calls, calls + 1));
    const std::vector<std::string> ids = network_ids(filters);
    ASSERT_FALSE(ids.empty());
    EXPECT_NE(ids.at(0).find("-" + std::string(set) + "-"), std::string::npos) << ids.at(0);
  }

  // A subscriber that left hears nothing of what comes next.
  filters.unsubscribe(id);
  served.publish("3", {{"easylist.txt", "||third.example^\n"}});
  clock->release();
  ASSERT_TRUE(clock->reached(3));
  loop.run_pending();
  EXPECT_EQ(calls, 2);
}

TEST_F(ContentFilterUpdatesTest, RulesStoredBeforeItWasMadeAreTakenToo) {
  runtime->init_shields();
  ASSERT_TRUE(clock->reached(1));
  ContentFilterUpdates filters(*runtime, loop, web, "/filters", "9.9", pool);
  int calls = 0;
  filters.subscribe([&] { ++calls; });
  ASSERT_TRUE(serve_until(calls, 1));
  EXPECT_FALSE(network_ids(filters).empty());
}

// A later start loads the lists the run before compiled for the set in force, before any rebuild,
// and lets the waiting tabs go only then; without such lists they go without.
TEST_F(ContentFilterUpdatesTest, AStartTakesTheListsTheRunBeforeCompiledBeforeAnyRebuild) {
  ASSERT_NO_FATAL_FAILURE(compile_in_a_first_run());
  auto again = next_run();
  ContentFilterUpdates second(*again, loop, web, "/filters", "9.9", pool);
  int told = 0, went = 0;
  second.subscribe([&] { ++told; });
  second.when_ready([&] { ++went; });
  ASSERT_TRUE(serve_until(went, 1));
  EXPECT_EQ(told, 1);
  const std::vector<std::string> ids = network_ids(second);
  ASSERT_FALSE(ids.empty());
  EXPECT_NE(ids.at(0).find("-1-"), std::string::npos) << ids.at(0);
  EXPECT_EQ(again->current_engines(), nullptr) << "nothing was built for it";
  second.when_ready([&] { ++went; });
  EXPECT_EQ(went, 2) << "later tabs go at once";

  // Another program version finds nothing of its own: the tabs go without lists.
  ContentFilterUpdates other(*again, loop, web, "/filters", "10.0", pool);
  int other_went = 0;
  other.when_ready([&] { ++other_went; });
  ASSERT_TRUE(serve_until(other_went, 1));
  EXPECT_TRUE(network_ids(other).empty());
}

// The common lists serve only tabs that have no lists yet: on a first start they may come first
// and leave with the whole set, which removes them from the store; a start that has the lists
// of the run before never takes them.
TEST_F(ContentFilterUpdatesTest, CommonListsServeOnlyTabsWithoutListsAndLeaveWithTheWholeSet) {
  testing::write_text(sets.shipped() / "easylist.txt",
                      "||ads.example^\n" + std::string(common_filters()[0]) + "\n##.ad\n");
  const auto told_ids = [](ContentFilters& filters, std::vector<std::vector<std::string>>& out) {
    std::vector<std::string> ids;
    for (const auto& f : filters.filters_for({true, true, false})) ids.push_back(f->id());
    out.push_back(ids);
  };
  const auto common = [](const std::vector<std::string>& ids) {
    return std::any_of(ids.begin(), ids.end(),
                       [](const std::string& id) { return id.starts_with("qm-common-"); });
  };
  {
    ContentFilterUpdates first(*runtime, loop, web, "/filters", "9.9", pool);
    std::vector<std::vector<std::string>> told;
    first.subscribe([&] { told_ids(first, told); });
    runtime->init_shields();
    ASSERT_TRUE(clock->reached(1));
    ASSERT_TRUE(
        qm::testing::run_until([&] { return !first.filters_for({.cosmetic = true}).empty(); },
                               [&] { return loop.run_pending(); }, std::chrono::seconds(10)));
    ASSERT_FALSE(told.empty());
    EXPECT_FALSE(common(told.back())) << "the whole set in the end";
    for (std::size_t i = 0; i + 1 < told.size(); ++i) {
      EXPECT_TRUE(common(told[i])) << "only the common lists go ahead of the set";
      EXPECT_EQ(told[i].size(), 1u) << "network alone";
    }
  }
  std::optional<std::vector<std::string>> kept;
  web.open_filter_store("/filters")->identifiers([&](std::vector<std::string> ids) { kept = ids; });
  ASSERT_TRUE(kept);
  EXPECT_FALSE(common(*kept)) << "the whole set's prepare removed them";

  auto again = next_run();
  ContentFilterUpdates second(*again, loop, web, "/filters", "9.9", pool);
  std::vector<std::vector<std::string>> told;
  second.subscribe([&] { told_ids(second, told); });
  int went = 0;
  second.when_ready([&] { ++went; });
  ASSERT_TRUE(serve_until(went, 1));
  ASSERT_EQ(told.size(), 1u) << "the stored lists";
  again->init_shields();
  ASSERT_TRUE(qm::testing::run_until([&] { return told.size() == 2; },
                                     [&] { return loop.run_pending(); }, std::chrono::seconds(10)))
      << "the rebuild's whole set, loaded";
  for (const auto& ids : told) EXPECT_FALSE(common(ids));
}

// The lists of the set in force are on disk: a tab waits for them however slow the store is to
// read them, and goes with them.
TEST_F(ContentFilterUpdatesTest, TabsWaitForStoredListsThatAreSlowToLoad) {
  ASSERT_NO_FATAL_FAILURE(compile_in_a_first_run());
  auto again = next_run();
  ContentFilterUpdates second(*again, loop, web, "/filters", "9.9", pool);
  web.hold_filter_loads();
  int went = 0;
  std::vector<std::string> lists_when_gone;
  second.when_ready([&] {
    ++went;
    lists_when_gone = network_ids(second);
  });
  loop.advance(30'000);
  EXPECT_EQ(went, 0) << "went before the stored lists were read";
  web.release_filter_loads();
  ASSERT_TRUE(serve_until(went, 1));
  EXPECT_FALSE(lists_when_gone.empty());
}

}  // namespace
}  // namespace qm::shields
