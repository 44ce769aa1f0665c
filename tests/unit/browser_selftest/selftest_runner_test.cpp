/*
 * Checks how plan text is parsed and what the runner then does from first sleep to quit, with
 * FakeRun standing in for browser and clock. Most tests set a few answers, run one plan and
 * compare the order of the log, the posted arguments, or the soak.json and report.json files. Time
 * moves just when the runner sleeps or an answer moves it, so soaks of many minutes end at once
 * and give the same result on each run.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "browser/selftest/probe_tables.h"
#include "selftest_fixture.h"

namespace qm::browser::selftest {
namespace {

using testing::always;
using testing::FakeRun;
using testing::json;

// Values of the wrong type are dropped without failing the plan, so each field here shows either
// its default or a cap. A negative count such as -1 minutes is treated as absent too.
TEST(SelftestPlan, WrongTypesCountAsAbsentAndHugeValuesAreCapped) {
  const auto plan = parse_selftest_plan(R"({"out": 3, "share_cookie_test": "yes",
      "soak_minutes": -1, "docs": ["a", 1, "b"], "routing_check": true, "quit": 0,
      "cases": [7, {"name": "n", "url": "https://x.test/", "wait": 99999999, "shields": "off",
                    "private": true, "close": false}, {"wait": 2.5, "close": "no"}],
      "extra_windows": [{"url": 1, "private": true, "minimize": true}]})");
  ASSERT_TRUE(plan);
  EXPECT_FALSE(plan->out);
  EXPECT_FALSE(plan->share_cookie_test);
  EXPECT_FALSE(plan->soak_minutes);
  EXPECT_EQ(plan->docs, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(plan->routing_check);
  // The number 0 is not a boolean, so "quit" keeps its default of true.
  EXPECT_TRUE(plan->quit);
  // The entry 7 is no object, yet it keeps its place as a case made of defaults. That is why three
  // cases come out and the named one sits at index 1.
  ASSERT_EQ(plan->cases.size(), 3u);
  EXPECT_EQ(plan->cases[0].name, "case");
  EXPECT_EQ(plan->cases[0].url, "about:blank");
  EXPECT_EQ(plan->cases[0].wait_s, 12u);
  EXPECT_EQ(plan->cases[0].shields, "standard");
  EXPECT_TRUE(plan->cases[0].close);
  // 99999999 has the right type and is cut to the cap, while 2.5 in the next case is not a whole
  // number and gives the default of 12.
  EXPECT_EQ(plan->cases[1].wait_s, kMaxCaseWaitSeconds);
  EXPECT_TRUE(plan->cases[1].is_private);
  EXPECT_FALSE(plan->cases[1].close);
  EXPECT_EQ(plan->cases[2].wait_s, 12u);
  EXPECT_TRUE(plan->cases[2].close);
  ASSERT_TRUE(plan->extra_windows);
  EXPECT_FALSE(plan->extra_windows->at(0).url);
  EXPECT_TRUE(plan->extra_windows->at(0).minimize);

  // 1e30 parses as a floating-point number and counts as absent. 18446744073709551615 is the
  // largest unsigned 64-bit integer, so it is a valid count and gets capped.
  EXPECT_EQ(parse_selftest_plan(R"({"soak_minutes": 1e30})")->soak_minutes, std::nullopt);
  EXPECT_EQ(parse_selftest_plan(R"({"soak_minutes": 18446744073709551615})")->soak_minutes,
            kMaxSoakMinutes);
  // Broken JSON gives no plan at all, but valid JSON of another kind gives a plan with is_object
  // false, which the runner still accepts.
  EXPECT_FALSE(parse_selftest_plan("{").has_value());
  EXPECT_FALSE(parse_selftest_plan("[1]")->is_object);
}

// Turns on nearly every phase at once, so moving a phase or changing a sleep in the runner shows
// up here. The zero-minute soak adds no steps of its own to the list.
TEST(SelftestRunner, RunsThePhasesInOrderWithTheirSleeps) {
  FakeRun run;
  run.answers[Step::open_page] = always("\"btab-1-2\"");
  run.answers[Step::open_case_tab] = always("\"btab-1-3\"");
  run.run(R"({"share_cookie_test": true, "restore_check": true, "soak_minutes": 0,
      "routing_check": true, "cases": [{"wait": 1}], "extra_windows": [{}]})");
  // Each step's name without its arguments, repeats of one step merged.
  std::vector<std::string> phases;
  for (const auto& line : run.log) {
    // A sleep keeps its duration, since that is part of what is checked. Other lines are cut at
    // the first space, and a line without arguments stays whole because find() then gives npos.
    const auto name = line.rfind("sleep", 0) == 0 ? line : line.substr(0, line.find(' '));
    if (phases.empty() || phases.back() != name) phases.push_back(name);
  }
  std::vector<std::string> expected = {"sleep 4000",   "share_cookie", "sleep 1000",
                                       "show_browser", "sleep 8000",   "tab_list"};
  // Each of the seven pages is opened, given two seconds and then asked for its address.
  for (int page = 0; page < 7; ++page) {
    for (const char* s : {"open_page", "sleep 2000", "tab_url"}) expected.push_back(s);
  }
  for (const char* s :
       {"route_input", "history_count", "open_case_tab", "sleep 1000", "probe", "sleep 16000",
        "tab_info", "history_count", "close_case_tab", "extra_window", "sleep 4000", "sleep 3000",
        "winlist_toggle", "sleep 2000", "window_list", "downloads", "sleep 2000"}) {
    expected.push_back(s);
  }
  EXPECT_EQ(phases, expected);
  // Merging repeats hid how many inputs were routed, so the number and the order are checked on
  // the posts themselves.
  EXPECT_EQ(run.names_of(Step::route_input).size(), 14u);
  EXPECT_EQ(run.names_of(Step::route_input)[5], R"x({"input":"javascript:alert(1)"})x");
  EXPECT_EQ(run.quit_codes, (std::vector<int>{0}));
}

// With no time to spend the soak takes no step and still counts as ok. The comparison is on dumped
// text, so it also fixes the sorted key order and the one-line form that goes to the error output.
TEST(SelftestRunner, ZeroMinuteSoakWritesTheEmptyFinishedForm) {
  FakeRun run;
  run.run(R"({"soak_minutes": 0})");
  const std::string soak = R"({"counts":{},"minutes":0,"ok":true,"slowest_ms":0,"steps":0,)"
                           R"("ui_close_failed":[],"ui_close_ok":0})";
  EXPECT_EQ(run.file("soak.json").dump(), soak);
  EXPECT_EQ(run.err, "[selftest] soak done: " + soak +
                         "\n[selftest] done: " + (run.out() / "report.json").string() + "\n");
  EXPECT_TRUE(run.names_of(Step::soak_action).empty());
}

// Fixes the first three draws of a default-built generator, then the action and pick that the
// runner makes from its own. A change to the generator, or to the order in which the runner draws,
// would alter which actions a soak takes.
TEST(SelftestRunner, SoakDrawsFollowTheFixedSeed) {
  Xorshift rng;
  EXPECT_EQ(rng.next(), 0xdc1b77ae0bf34dadull);
  EXPECT_EQ(rng.next(), 0x64f0eeb9026e6076ull);
  EXPECT_EQ(rng.next(), 0x7b07ce91e5906136ull);

  FakeRun run;
  // An unanswered ping ends the soak right after its first action, which is all this test needs.
  run.answers[Step::ping] = always(std::nullopt);
  run.run(R"({"soak_minutes": 1})");
  ASSERT_FALSE(run.posts.empty());
  const auto first = run.names_of(Step::soak_action).at(0);
  EXPECT_EQ(json::parse(first)["action"], "restore");
  EXPECT_EQ(json::parse(first)["pick"], 30);
  // Without "docs" in the plan the key is left out rather than sent empty.
  EXPECT_FALSE(json::parse(first).contains("doc"));
  EXPECT_TRUE(run.names_of(Step::close_tab).empty());
}

// The three ways a soak stops early, each with its own form.
TEST(SelftestRunner, SoakStallsInThreeForms) {
  // `setup` installs the answers that cause the stall, and `expected` is the whole of soak.json,
  // so an extra key such as "minutes" would fail the row.
  struct Row {
    const char* name;
    std::function<void(FakeRun&)> setup;
    json expected;
  };
  const std::vector<Row> rows = {
      {"action",
       [](FakeRun& r) { r.answers[Step::soak_action] = always(std::nullopt); },
       {{"counts", {{"restore", 1}}},
        {"ok", false},
        {"slowest_ms", 0},
        {"stalled_on", "restore"},
        {"steps", 1}}},
      {"ping",
       [](FakeRun& r) {
         // The action itself is answered, but 250 ms later on the fake clock, and that becomes
         // slowest_ms. Since the ping is what goes unanswered, the form says stalled_after instead
         // of stalled_on. Capturing r refers to the FakeRun itself, which outlives setup().
         r.answers[Step::soak_action] = [&r](const json&) {
           r.now += std::chrono::milliseconds(250);
           return std::optional<std::string>("null");
         };
         r.answers[Step::ping] = always(std::nullopt);
       },
       {{"counts", {{"restore", 1}}},
        {"ok", false},
        {"slowest_ms", 250},
        {"stalled_after", "restore"},
        {"steps", 1}}},
  };
  for (const auto& row : rows) {
    FakeRun run;
    row.setup(run);
    run.run(R"({"soak_minutes": 5})");
    EXPECT_EQ(run.file("soak.json"), row.expected) << row.name;
  }

  // A close check whose tab question gets no answer: only the way and the steps before.
  FakeRun run;
  run.answers[Step::close_tab] = always("\"btab-1-1\"");
  run.answers[Step::find_tab] = always(std::nullopt);
  run.run(R"({"soak_minutes": 60})");
  const json soak = run.file("soak.json");
  // The three keys are ok, stalled_on and steps; counts and slowest_ms are absent in this form.
  EXPECT_EQ(soak.size(), 3u) << soak;
  EXPECT_EQ(soak["ok"], false);
  EXPECT_EQ(soak["stalled_on"].get<std::string>().rfind("close_", 0), 0u) << soak;
  // Each counted step was followed by its ping, so the two numbers agree.
  EXPECT_EQ(soak["steps"], run.names_of(Step::ping).size());
}

// A tab that takes a few seconds to go (a busy machine) counts as closed.
TEST(SelftestRunner, SoakWaitsForAClosedTabToGo) {
  FakeRun run;
  int closes = 0;
  std::chrono::steady_clock::time_point closed_at{};
  // Just the first close check gets a tab. Later ones answer "null", which counts neither as
  // closed nor as failed, so the totals below rest on that single tab.
  run.answers[Step::close_tab] = [&](const json&) {
    if (++closes > 1) return std::optional<std::string>("null");
    closed_at = run.now;
    return std::optional<std::string>("\"btab-1-1\"");
  };
  run.answers[Step::find_tab] = [&](const json&) {
    // "true" means the tab is gone. The clock moves only with the runner's sleeps, so the runner
    // has to keep asking for at least four seconds before it may give up.
    return std::optional<std::string>(run.now - closed_at >= std::chrono::seconds(4) ? "true"
                                                                                     : "false");
  };
  run.run(R"({"soak_minutes": 2})");
  const json soak = run.file("soak.json");
  EXPECT_EQ(soak["ok"], true) << soak;
  EXPECT_EQ(soak["ui_close_ok"], 1) << soak;
  EXPECT_TRUE(soak["ui_close_failed"].empty()) << soak;
}

// A tab that never goes is a failure but not a stall: the soak still writes its finished form,
// with ok false and the tab listed.
TEST(SelftestRunner, SoakCountsCloseChecksAndFailsOnATabStillOpen) {
  FakeRun run;
  int closes = 0;
  run.answers[Step::close_tab] = [&](const json&) {
    ++closes;
    return std::optional<std::string>(closes == 1 ? "\"btab-1-1\"" : "null");
  };
  run.answers[Step::find_tab] = always("false");
  run.run(R"({"soak_minutes": 2, "docs": ["/d.odt"], "files": ["/f.txt"]})");
  const json soak = run.file("soak.json");
  EXPECT_EQ(soak["ok"], false);
  ASSERT_EQ(soak["ui_close_failed"].size(), 1u);
  // The entry is made of some text, a colon and the tab's label, so a report shows which tab
  // stayed open.
  EXPECT_TRUE(soak["ui_close_failed"][0].get<std::string>().ends_with(":btab-1-1"));
  std::uint64_t counted = 0;
  for (const auto& [name, n] : soak["counts"].items()) counted += n.get<std::uint64_t>();
  // The counts per action must add up to the total number of steps.
  EXPECT_EQ(counted, soak["steps"].get<std::uint64_t>());
  EXPECT_EQ(soak["minutes"], 2);
  // With documents and files each action also draws one of them.
  const json first = json::parse(run.names_of(Step::soak_action).at(0));
  EXPECT_EQ(first["doc"], "/d.odt");
  EXPECT_EQ(first["file"], "/f.txt");
}

TEST(SelftestRunner, CaseRecordsTheTabAndItsFindings) {
  FakeRun run;
  // The first question gets 5 and the next 4, so history_added is 4 - 5 = -1. The difference has
  // to be signed, or a shrinking history would wrap to a huge number.
  int count = 5;
  run.answers[Step::history_count] = [&](const json&) {
    return std::optional<std::string>(std::to_string(count--));
  };
  int opened = 0;
  run.answers[Step::open_case_tab] = [&](const json&) {
    // The second case gets no tab, so its record holds just the error and the name.
    return std::optional<std::string>(opened++ == 0 ? "\"btab-7-1\"" : "null");
  };
  run.answers[Step::tab_info] = always(R"({"id":"btab-7-1"})");
  // Probe results and DRM events are stored by tab label outside FakeRun. The case finds them
  // because open_case_tab answers the same label.
  record_probe("btab-7-1", R"({"title":"T"})");
  record_drm_event("btab-7-1", "denied com.widevine.alpha");
  std::filesystem::create_directories(run.out());
  // A snapshot is looked up as the case's name plus ".png" in the output folder. The temporary
  // stream closes at the end of this statement, so the file is complete before the run starts.
  std::ofstream(run.out() / "shot.png") << "png";
  run.run(R"({"cases": [{"name": "shot", "url": "https://a.test/", "close": false},
                        {"name": "second"}]})");
  const json report = run.file("report.json");
  ASSERT_EQ(report["cases"].size(), 2u);
  EXPECT_EQ(report["cases"][0], (json{{"drm", {"denied com.widevine.alpha"}},
                                      {"history_added", -1},
                                      {"name", "shot"},
                                      {"private", false},
                                      {"probe", {{"title", "T"}}},
                                      {"shields", "standard"},
                                      {"snapshot", (run.out() / "shot.png").string()},
                                      {"tab", {{"id", "btab-7-1"}}},
                                      {"url", "https://a.test/"}}));
  EXPECT_EQ(report["cases"][1], (json{{"error", "no tab"}, {"name", "second"}}));
  // The first case asked to stay open and the second never had a tab, so nothing is closed.
  EXPECT_TRUE(run.names_of(Step::close_case_tab).empty());
  EXPECT_EQ(run.names_of(Step::open_case_tab)[0],
            R"({"private":false,"shields":"standard","url":"https://a.test/"})");
}

// Leaving out "extra_windows" and giving an empty list are different: without the key the list is
// not asked for and "windows" is null, while an empty list opens nothing but still records the
// windows.
TEST(SelftestRunner, WindowListOnlyWithExtraWindowsAndQuitOnlyUnlessFalse) {
  FakeRun absent;
  absent.run(R"({"quit": false})");
  EXPECT_TRUE(absent.names_of(Step::window_list).empty());
  EXPECT_TRUE(absent.file("report.json")["windows"].is_null());
  EXPECT_TRUE(absent.quit_codes.empty());

  FakeRun empty;
  empty.answers[Step::window_list] = always(R"([{"label":"main"}])");
  empty.run(R"({"extra_windows": []})");
  EXPECT_EQ(empty.file("report.json")["windows"], json::parse(R"([{"label":"main"}])"));
  EXPECT_EQ(empty.quit_codes, (std::vector<int>{0}));
}

// Compares the file byte by byte. Keys are sorted inside step answers too, as z and a in the
// download show, and no newline follows the last brace.
TEST(SelftestRunner, ReportFileIsSortedWithATwoSpaceIndent) {
  FakeRun run;
  run.answers[Step::downloads] = always(R"([{"z":1,"a":2}])");
  run.run("{}");
  EXPECT_EQ(qm::testing::read_file(run.out() / "report.json"),
            "{\n  \"cases\": [],\n  \"downloads\": [\n    {\n      \"a\": 2,\n      \"z\": 1\n"
            "    }\n  ],\n  \"restored\": null,\n  \"routing\": null,\n  \"windows\": null\n}");
}

// FakeRun sets no output folder for such a plan, so the report lands in default_out. The run still
// ends with a report and quit code 0.
TEST(SelftestRunner, APlanThatIsNoObjectRunsOnlyTheEnd) {
  FakeRun run;
  run.run("[1, 2]");
  EXPECT_EQ(run.log, (std::vector<std::string>{"sleep 4000", "downloads", "sleep 2000"}));
  EXPECT_EQ(run.quit_codes, (std::vector<int>{0}));
  EXPECT_TRUE(std::filesystem::exists(run.env.default_out / "report.json"));
}

// The default folder is taken when it is a real directory, and its mode is then tightened. A
// symbolic link in its place is not followed, and the report goes to another folder.
TEST(SelftestRunner, DefaultFolderIsUsedOnlyWhenItIsOurOwnRealFolder) {
  FakeRun run;
  const auto elsewhere = run.dir / "elsewhere";
  std::filesystem::create_directories(elsewhere);
  std::filesystem::create_directory_symlink(elsewhere, run.env.default_out);
  run.run("{}", false);
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
  // The error output names the folder that was chosen. This takes off the prefix and then the
  // final newline, which works because a run without a soak prints this one line.
  const auto done = run.err.substr(std::string("[selftest] done: ").size());
  const std::filesystem::path report = done.substr(0, done.size() - 1);
  EXPECT_TRUE(std::filesystem::exists(report));
  struct stat st {};
  ASSERT_EQ(::stat(report.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The chosen folder is known just from that message, so the test removes it itself.
  std::filesystem::remove_all(report.parent_path());

  FakeRun own;
  std::filesystem::create_directory(own.env.default_out);
  // Starting from 0755 shows that an existing folder is narrowed to 0700 and not merely created
  // that way.
  std::filesystem::permissions(own.env.default_out, std::filesystem::perms(0755));
  own.run("{}", false);
  EXPECT_TRUE(std::filesystem::exists(own.env.default_out / "report.json"));
  ASSERT_EQ(::stat(own.env.default_out.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

}  // namespace
}  // namespace qm::browser::selftest
