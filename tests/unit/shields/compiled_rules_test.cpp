/*
 * Checks how the content filter cache turns a set's rule texts into compiled lists: which groups
 * it loads from a store, which it compiles again and which old entries it removes. Rules go in as
 * one JSON text per group, may be split into lists under a rule limit, and come back as filters
 * whose identifiers the tests compare. RecordingStore stands at the far end and logs the calls, so
 * a test runs one prepare, clears the log, then reads what the next prepare asked for. Without a
 * worker or a held store the answer comes before prepare returns; the tests that use either wait
 * for it themselves. The splitting, identifier and level functions are also called directly,
 * without a store.
 */
#include "shields/content_blocking/compiled_rules.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <thread>
#include <utility>

#include "platform/fake/fake_event_loop.h"
#include "support/fake_content_filters.h"
#include "support/run_until.h"

namespace qm::shields {
namespace {

using nlohmann::json;

using qm::testing::NamedFilter;

// A store in memory that says what it was asked and can refuse to load chosen entries.
class RecordingStore final : public platform::ContentFilterStore {
 public:
  // Logs the request before judging it, so a refused text counts in `compiled` too. Any valid JSON
  // is accepted, and it is saved at once even while `hold` delays the answer.
  void compile(const std::string& id, const std::string& rules,
               platform::ContentFilterDone done) override {
    compiled.push_back(id);
    compile_threads.insert(std::this_thread::get_id());
    if (!json::accept(rules)) return done(util::fail("bad rules"));
    saved[id] = rules;
    // Owns its id and callback, since under `hold` it runs after compile has returned, when the
    // caller's `id` reference may be gone.
    auto finish = [id, done = std::move(done)] {
      done(std::shared_ptr<platform::ContentFilter>(std::make_shared<NamedFilter>(id)));
    };
    if (hold) return held.push_back(std::move(finish));
    finish();
  }
  void load(const std::string& id, platform::ContentFilterDone done) override {
    loaded.push_back(id);
    // An unreadable entry is still in `saved`: identifiers lists it, but loading it fails, and the
    // attempt stays in `loaded`.
    if (!saved.count(id) || unreadable.count(id)) return done(util::fail("cannot load " + id));
    done(std::shared_ptr<platform::ContentFilter>(std::make_shared<NamedFilter>(id)));
  }
  void remove(const std::string& id, std::function<void(bool)> done) override {
    removed.push_back(id);
    done(saved.erase(id) > 0);
  }
  void identifiers(std::function<void(std::vector<std::string>)> done) override {
    // The names are gathered before `done` runs, so a callback that removes entries does not
    // disturb the walk over `saved`.
    std::vector<std::string> ids;
    for (const auto& [id, rules] : saved) ids.push_back(id);
    done(ids);
  }
  // Clears the call logs alone. The entries in `saved` stay, which lets a second cache over the
  // same store play the program's next run.
  void forget_calls() { compiled.clear(), loaded.clear(), removed.clear(); }

  std::map<std::string, std::string> saved;
  std::set<std::string> unreadable;
  bool hold = false;  // compiles answer only when their `held` entry is run
  std::vector<std::function<void()>> held;
  std::vector<std::string> compiled, loaded, removed;
  std::set<std::thread::id> compile_threads;
};

// The host goes into the JSON text unescaped, so it must hold no quote or backslash.
std::string block(const std::string& host) {
  return R"({"trigger":{"url-filter":")" + host + R"("},"action":{"type":"block"}})";
}
std::string exception(const std::string& host) {
  return R"({"trigger":{"url-filter":")" + host +
         R"("},"action":{"type":"ignore-previous-rules"}})";
}
std::string hide(const std::string& selector) {
  return R"({"trigger":{"url-filter":".*"},"action":{"type":"css-display-none","selector":")" +
         selector + R"("}})";
}

// Three, two and one rules for network, cosmetic and annoyances. Each group fits one list under
// the default limit, so a prepare that finds nothing stored compiles exactly three lists.
ContentRules rules_of(std::string version) {
  return {std::move(version), "[" + block("a") + "," + block("b") + "," + exception("c") + "]",
          "[" + hide(".ad") + "," + exception("c") + "]", "[" + hide(".cookie") + "]"};
}

std::vector<std::string> ids(const FilterList& lists) {
  std::vector<std::string> out;
  for (const auto& l : lists) out.push_back(l ? l->id() : "(none)");
  return out;
}

// `calls` tells an answer that never came (0) from one given twice (2), which the rules alone
// would not show.
struct Prepared {
  CompiledRules rules;
  int calls = 0;
};

// The callback writes into a local by reference, so this helper is only for caches that answer
// before prepare returns. With a held store, or a worker that has splitting to do, the answer
// would come after `out` is gone; such tests pass a callback of their own and keep the result
// alive.
Prepared prepare(ContentFilterCache& cache, const ContentRules& rules) {
  Prepared out;
  cache.prepare(rules, [&out](CompiledRules r) {
    out.rules = std::move(r);
    ++out.calls;
  });
  return out;
}

TEST(CompiledRules, EachGroupIsTakenFromTheCacheOrCompiledAgain) {
  const auto net = [](const char* set, const char* program) {
    return cached_filter_id("network", set, program, 0, 1);
  };
  struct Case {
    const char* name;
    std::string first_set, first_program, second_set, second_program;
    std::set<std::string> unreadable;  // entries of the first run that then fail to load
    std::size_t compiled, loaded;      // by the second run
    std::vector<std::string> network;  // the second run's network lists
  };
  // The two numbers count lists, and each group is one list here: 3 and 0 mean that no group came
  // from the store. When one entry is unreadable, all 3 are tried by load and the 1 that fails is
  // compiled after that, which gives 1 and 3.
  const std::vector<Case> cases = {
      {"same versions: loaded", "7", "1.2.0", "7", "1.2.0", {}, 0, 3, {net("7", "1.2.0")}},
      {"new set: compiled", "7", "1.2.0", "8", "1.2.0", {}, 3, 0, {net("8", "1.2.0")}},
      {"new program: compiled", "7", "1.2.0", "7", "1.3.0", {}, 3, 0, {net("7", "1.3.0")}},
      {"a cached list that fails to load: its group compiled",
       "7",
       "1.2.0",
       "7",
       "1.2.0",
       {net("7", "1.2.0")},
       1,
       3,
       {net("7", "1.2.0")}},
      {"no set version: never from the cache",
       "",
       "1.2.0",
       "",
       "1.2.0",
       {},
       3,
       0,
       {"qm-uncached-network-0of1"}},
      {"no program version: never from the cache",
       "7",
       "",
       "7",
       "",
       {},
       3,
       0,
       {"qm-uncached-network-0of1"}},
  };
  for (const Case& c : cases) {
    // Each case has its own store, and two caches over it play two runs of the program, each with
    // its own set and program version.
    auto store = std::make_shared<RecordingStore>();
    // An entry under a foreign name, which the cleanup of a prepare has to leave alone.
    store->saved["someone-else"] = "[]";
    ContentFilterCache first(store, c.first_program);
    const Prepared one = prepare(first, rules_of(c.first_set));
    ASSERT_EQ(one.calls, 1) << c.name;
    EXPECT_EQ(store->compiled.size(), 3u) << c.name << ": an empty store compiles every group";
    EXPECT_TRUE(store->loaded.empty()) << c.name;

    store->unreadable = c.unreadable;
    // Without this the second run's counts would include the three compiles of the first.
    store->forget_calls();
    ContentFilterCache second(store, c.second_program);
    const Prepared two = prepare(second, rules_of(c.second_set));
    ASSERT_EQ(two.calls, 1) << c.name;
    EXPECT_EQ(store->compiled.size(), c.compiled) << c.name;
    EXPECT_EQ(store->loaded.size(), c.loaded) << c.name;
    // In the uncached cases the identifier names neither version, so both runs use the same one;
    // the second compiles over the entry the first left instead of trusting it.
    EXPECT_EQ(ids(two.rules.network), c.network) << c.name;
    EXPECT_EQ(two.rules.cosmetic.size(), 1u) << c.name;
    EXPECT_EQ(two.rules.annoyances.size(), 1u) << c.name;
    EXPECT_EQ(two.rules.version, c.second_set) << c.name;
    // What the store keeps afterwards: this run's lists and other programs' entries only.
    std::set<std::string> kept;
    for (const auto& [id, rules] : store->saved) kept.insert(id);
    std::set<std::string> expected{"someone-else"};
    for (const auto* group : {&two.rules.network, &two.rules.cosmetic, &two.rules.annoyances})
      for (const auto& id : ids(*group)) expected.insert(id);
    // Equality checks both directions: after a move from set 7 to 8 the three lists of 7 must be
    // gone, and no list just handed out may have been removed.
    EXPECT_EQ(kept, expected) << c.name;
  }
}

// The common rules go ahead of a set: compiled though the store keeps lists of that very set,
// under identifiers of their own that leave the store's other lists alone, and removed by the
// prepare of the whole set.
TEST(CompiledRules, CommonRulesCompileApartAndTheWholeSetsPrepareRemovesThem) {
  auto store = std::make_shared<RecordingStore>();
  ContentFilterCache cache(store, "1.2.0");
  ASSERT_EQ(prepare(cache, rules_of("7")).calls, 1);
  store->forget_calls();

  // The version is that of the set already stored, so only the last field, the mark for common
  // rules, keeps these apart from the set's own lists.
  ContentRules common{"7", "[" + block("a") + "," + exception("c") + "]", "[]", "[]", true};
  std::optional<CompiledRules> ahead;
  cache.prepare_ahead(common, [&](CompiledRules r) { ahead = std::move(r); });
  ASSERT_TRUE(ahead);
  EXPECT_EQ(ids(ahead->network), std::vector<std::string>{"qm-common-network-0of1"});
  EXPECT_TRUE(ahead->cosmetic.empty()) << "no empty lists for groups without rules";
  EXPECT_TRUE(ahead->annoyances.empty());
  EXPECT_EQ(store->compiled, std::vector<std::string>{"qm-common-network-0of1"});
  EXPECT_TRUE(store->loaded.empty()) << "nothing taken from the store";
  EXPECT_TRUE(store->removed.empty()) << "the set's lists stay";

  store->forget_calls();
  // The set's three lists are in use again, so the common entry must be the only one removed.
  const Prepared whole = prepare(cache, rules_of("7"));
  ASSERT_EQ(whole.calls, 1);
  EXPECT_TRUE(store->compiled.empty()) << "the set's lists are loaded as before";
  EXPECT_EQ(store->removed, std::vector<std::string>{"qm-common-network-0of1"});
}

TEST(CompiledRules, GroupsAreSplitOnAWorkerAndCompiledOnTheUiThread) {
  platform::fake::EventLoop loop;
  std::mutex mu;
  std::set<std::thread::id> work_threads;
  int splits = 0;
  util::WorkerPool pool;  // joined before what its tasks touch goes
  const Background worker = on_worker(pool, loop);
  // Wraps the real worker to note the thread of each piece of work and count it. `then` passes
  // through unchanged, so the way back to the UI loop is the one under test.
  const Background watched = [&](std::function<void()> work, std::function<void()> then) {
    worker(
        [&mu, &work_threads, &splits, work = std::move(work)] {
          {
            // Guards the two records only and is released before work() runs, so the splitting
            // itself is not done under the lock.
            std::lock_guard lock(mu);
            work_threads.insert(std::this_thread::get_id());
            ++splits;
          }
          work();
        },
        std::move(then));
  };
  auto store = std::make_shared<RecordingStore>();
  ContentFilterCache cache(store, "1.2.0", filters::kMaxRulesPerList, watched);
  // Lives in the test body because the answer arrives in a later turn of the loop, after prepare
  // has returned.
  Prepared p;
  cache.prepare(rules_of("7"), [&p](CompiledRules r) {
    p.rules = std::move(r);
    ++p.calls;
  });
  // Nothing reaches the store before the UI thread takes the split lists back.
  EXPECT_EQ(p.calls, 0);
  // The loop has not run yet, so even a worker that has already finished cannot have had its lists
  // compiled.
  EXPECT_TRUE(store->compiled.empty());
  (void)qm::testing::run_until([&] { return p.calls != 0; }, [&] { return loop.run_pending() > 0; },
                               std::chrono::seconds(20));
  ASSERT_EQ(p.calls, 1);
  EXPECT_EQ(ids(p.rules.network),
            std::vector<std::string>{cached_filter_id("network", "7", "1.2.0", 0, 1)});
  EXPECT_EQ(p.rules.annoyances.size(), 1u);
  // The test's own thread runs the loop and so counts as the UI thread. Comparing the whole set
  // shows that no compile ran anywhere else.
  EXPECT_EQ(store->compile_threads, std::set<std::thread::id>{std::this_thread::get_id()});
  {
    std::lock_guard lock(mu);
    EXPECT_EQ(splits, 3) << "each group split once";
    EXPECT_FALSE(work_threads.count(std::this_thread::get_id()));
  }

  // From the cache nothing is split: the lists are there before any UI turn.
  ContentFilterCache again(store, "1.2.0", filters::kMaxRulesPerList, watched);
  // The helper fits here in spite of the worker: all three groups load from the store, so the
  // answer comes before prepare returns.
  EXPECT_EQ(prepare(again, rules_of("7")).calls, 1);
  std::lock_guard lock(mu);
  EXPECT_EQ(splits, 3);
}

TEST(CompiledRules, AGroupTheStoreRefusesGoesWithoutLists) {
  auto store = std::make_shared<RecordingStore>();
  ContentFilterCache cache(store, "1.2.0");
  ContentRules rules = rules_of("7");
  rules.annoyances = "[{\"trigger\":";  // cut short
  const Prepared p = prepare(cache, rules);
  // A broken group costs only its own lists: the answer still comes, once, and network keeps its
  // list.
  ASSERT_EQ(p.calls, 1);
  EXPECT_EQ(p.rules.network.size(), 1u);
  EXPECT_TRUE(p.rules.annoyances.empty());
}

TEST(CompiledRules, ALargeGroupIsSplitAndEveryListEndsWithTheExceptions) {
  // Five blocks, two exceptions, one important block after them; lists under 5 rules.
  const std::string group = "[" + block("1") + "," + block("2") + "," + block("3") + "," +
                            block("4") + "," + block("5") + "," + exception("x") + "," +
                            exception("y") + "," + block("important") + "]";
  // The limit is exclusive, so a list holds at most 4 rules. Both exceptions are repeated in each
  // list, which leaves 2 places; the 6 blocks therefore need 3 lists.
  const auto lists = split_group_text(group, 5);
  ASSERT_EQ(lists.size(), 3u);
  std::vector<std::vector<std::string>> hosts;
  for (const std::string& text : lists) {
    const json list = json::parse(text);
    EXPECT_LT(list.size(), 5u);
    std::vector<std::string> h;
    for (const json& r : list) h.push_back(r["trigger"]["url-filter"].get<std::string>());
    hosts.push_back(h);
  }
  // "important" follows the exceptions in the group and must stay behind them, since
  // ignore-previous-rules cancels only the rules before it. Placed ahead of "x", it would be
  // cancelled wherever "x" matches.
  const std::vector<std::vector<std::string>> expected = {
      {"1", "2", "x", "y"}, {"3", "4", "x", "y"}, {"5", "x", "y", "important"}};
  EXPECT_EQ(hosts, expected);

  // Through the cache: one store entry per list, all set on a tab.
  auto store = std::make_shared<RecordingStore>();
  ContentFilterCache cache(store, "1.2.0", 5);
  ContentRules rules = rules_of("7");
  rules.network = group;
  const Prepared p = prepare(cache, rules);
  // Parts are numbered from 0 and each identifier also carries the count, so part 0 of 3 never
  // passes for a whole group stored as part 0 of 1.
  EXPECT_EQ(ids(p.rules.network),
            (std::vector<std::string>{cached_filter_id("network", "7", "1.2.0", 0, 3),
                                      cached_filter_id("network", "7", "1.2.0", 1, 3),
                                      cached_filter_id("network", "7", "1.2.0", 2, 3)}));
  // A second run loads all three parts.
  store->forget_calls();
  // A new cache object has nothing in memory from the first, so its lists can only come from the
  // store.
  ContentFilterCache again(store, "1.2.0", 5);
  EXPECT_EQ(ids(prepare(again, rules).rules.network), ids(p.rules.network));
  EXPECT_TRUE(store->compiled.empty());
}

// The store reads each list's text on the UI thread: a group's parts go to it one at a time,
// the next once the one before is in.
TEST(CompiledRules, AGroupsPartsAreCompiledOneAfterAnother) {
  std::string group = "[";
  // Nine blocks and one exception under a limit of 5: the exception takes one of the 4 places in
  // each list, 3 blocks fit beside it, and 3 lists result.
  for (int i = 0; i < 9; ++i) group += block(std::to_string(i)) + ",";
  group += exception("x") + "]";
  auto store = std::make_shared<RecordingStore>();
  // Compiles are now logged but not answered, which freezes the cache between parts so that the
  // test can see what it has asked for so far.
  store->hold = true;
  ContentFilterCache cache(store, "1.2.0", 5);
  ContentRules rules = rules_of("7");
  rules.network = group;
  Prepared p;
  cache.prepare(rules, [&p](CompiledRules r) {
    p.rules = std::move(r);
    ++p.calls;
  });
  // Counts the network group alone, because compiles of the other two groups stand in the same
  // log.
  const auto network_compiles = [&] {
    std::size_t n = 0;
    for (const std::string& id : store->compiled) n += id.starts_with("qm-network-");
    return n;
  };
  // At step n exactly n network parts may have been asked for. Asking for all of them up front
  // would show 3 at step 1.
  for (std::size_t step = 1; step <= 3; ++step) {
    SCOPED_TRACE(step);
    EXPECT_EQ(network_compiles(), step);
    EXPECT_EQ(p.calls, 0);
    // Answer the network part asked for last.
    std::size_t at = store->compiled.size();
    while (!store->compiled[--at].starts_with("qm-network-")) {
    }
    // Moved out before the call because answering asks for the next part, which appends to `held`
    // and may reallocate it under a running function.
    std::function<void()> answer = std::move(store->held[at]);
    answer();
  }
  // Answers whatever is still waiting, such as the other groups. The size is read again each round
  // since an answer may append, and the exchange empties the slot before its function runs.
  for (std::size_t i = 0; i < store->held.size(); ++i) {
    if (store->held[i]) std::exchange(store->held[i], nullptr)();
  }
  EXPECT_EQ(network_compiles(), 3u);
  ASSERT_EQ(p.calls, 1);
  EXPECT_EQ(p.rules.network.size(), 3u);
}

// Hiding after an exception: the exception stood in place (it cancels the generic hiding
// before it), so each list keeps it between the rules around it.
TEST(CompiledRules, AnExceptionAmongHidingRulesStaysInItsPlace) {
  // With at most 4 rules a list, "off" and the closing "x" take 2 places in each, leaving 2 for
  // hiding rules; 4 of those make 2 lists.
  const std::string group = "[" + hide(".a") + "," + hide(".b") + "," + hide(".c") + "," +
                            exception("off") + "," + hide(".d") + "," + exception("x") + "]";
  std::vector<std::vector<std::string>> got;
  for (const std::string& text : split_group_text(group, 5)) {
    std::vector<std::string> names;
    for (const json& r : json::parse(text)) {
      // The hiding rules all share the filter ".*", so the selector is what tells them apart;
      // exceptions have no selector and go by their filter.
      names.push_back(r["action"].contains("selector")
                          ? r["action"]["selector"].get<std::string>()
                          : r["trigger"]["url-filter"].get<std::string>());
    }
    got.push_back(names);
  }
  // ".d" comes after "off" in the second list as it did in the group. Were "off" moved to the end
  // with "x", it would cancel ".d" as well.
  EXPECT_EQ(got, (std::vector<std::vector<std::string>>{{".a", ".b", "off", "x"},
                                                        {".c", "off", ".d", "x"}}));
}

// The top-document pass stands in place: the blocks after it stay before the exceptions, where
// those cancel them, and each list has the pass after its blocks of frames.
TEST(CompiledRules, TheTopDocumentPassStaysInItsPlace) {
  // A limit of 4 leaves 3 places. "x" takes one in each list and the pass another beside a frame
  // block, so "f1" and "f2" need a list each.
  const std::string group = "[" + block("f1") + "," + block("f2") + "," +
                            std::string(filters::kTopDocumentPass) + "," + block("d") + "," +
                            exception("x") + "]";
  std::vector<std::vector<std::string>> got;
  for (const std::string& text : split_group_text(group, 4)) {
    std::vector<std::string> names;
    for (const json& r : json::parse(text)) {
      names.push_back(r["trigger"]["url-filter"].get<std::string>());
    }
    got.push_back(names);
  }
  // The pass shows up as ".*". The last list goes without it because "d" stood after the pass, so
  // nothing in that list needs it.
  EXPECT_EQ(got, (std::vector<std::vector<std::string>>{
                     {"f1", ".*", "x"}, {"f2", ".*", "x"}, {"d", "x"}}));
}

TEST(CompiledRules, GroupTextsThatAreNoRuleArraysSplitIntoNothing) {
  // In turn: no JSON at all, an object instead of an array, an element that is no object, a rule
  // without an action, and an action type that is no string.
  const std::string texts[] = {"", "{}", "[1]", R"([{"trigger":{}}])",
                               R"([{"trigger":{},"action":{"type":3}}])"};
  for (const std::string& text : texts) EXPECT_TRUE(split_group_text(text, 10).empty()) << text;
  // An empty array is valid and gives one empty list, unlike the texts above, which give no list
  // at all.
  EXPECT_EQ(split_group_text("[]", 10), std::vector<std::string>{"[]"});
  // Exceptions alone that fill a list leave no room for anything.
  EXPECT_TRUE(split_group_text("[" + block("a") + "," + exception("b") + "]", 2).empty());
}

TEST(CompiledRules, VersionsOfAnyTextMakeOneSafeIdentifier) {
  struct Case {
    const char* set;
    const char* id;
  };
  const Case cases[] = {
      {"2026.12.1", "qm-network-2026.12.1-1.0-0of1"},
      {"a-b", "qm-network-a_2db-1.0-0of1"},  // "-" separates the fields
      {"../x y", "qm-network-.._2fx_20y-1.0-0of1"},
  };
  // A character that could break the identifier becomes "_" and its hex code: "-" is 2d, "/" is 2f
  // and a space is 20. Dots stay as they are.
  for (const Case& c : cases) EXPECT_EQ(cached_filter_id("network", c.set, "1.0", 0, 1), c.id);
  // "a b" turns into "a_20b", so a version that already reads "a_20b" has to come out differently,
  // or two sets would share one entry.
  EXPECT_NE(cached_filter_id("network", "a b", "1", 0, 1),
            cached_filter_id("network", "a_20b", "1", 0, 1));
}

TEST(CompiledRules, EachLevelTakesItsGroups) {
  CompiledRules rules;
  // Two network lists, so that the test also sees a split group handed over whole and in order,
  // ahead of the other groups.
  rules.network = {std::make_shared<NamedFilter>("n0"), std::make_shared<NamedFilter>("n1")};
  rules.cosmetic = {std::make_shared<NamedFilter>("c")};
  rules.annoyances = {std::make_shared<NamedFilter>("a")};
  struct Case {
    const char* level;
    std::vector<std::string> ids;
  };
  const Case cases[] = {
      {"off", {}},
      {"standard", {"n0", "n1", "c"}},
      {"aggressive", {"n0", "n1", "c", "a"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ids(filters_for(rules, rule_groups_for_level(c.level))), c.ids) << c.level;
}

}  // namespace
}  // namespace qm::shields
