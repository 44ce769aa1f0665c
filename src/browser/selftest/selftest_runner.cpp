/*
 * Carries out a self-test plan from start to end and writes the results as JSON files in an output
 * folder. Each check posts steps, waits a fixed time for the browser to act, then asks for the
 * resulting state; probe and DRM reports come from the probe tables instead. Results gather in one
 * report object, written last, while the soak writes a file of its own. Time, sleep, steps and
 * quitting all come from RunnerEnv, so the run has no clock of its own.
 */
#include "browser/selftest/selftest_runner.h"

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <system_error>

#include "browser/selftest/probe_tables.h"
#include "util/json_text.h"
#include "util/private_dir.h"

namespace qm::browser::selftest {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;
using std::chrono::seconds;

// The cast cannot change the value for the small numbers passed here, which stay below 1,600.
constexpr milliseconds ms(std::uint64_t n) {
  return milliseconds(static_cast<std::int64_t>(n));
}

// Holds the state of one run. The plan and environment are references, so both must outlive it.
class Run {
 public:
  Run(const SelftestPlan& plan, RunnerEnv& env) : plan_(plan), env_(env) {}

  void all() {
    prepare_out();
    // Gives the browser time to start before the first step.
    env_.sleep(seconds(4));
    if (plan_.is_object) {
      if (plan_.share_cookie_test) {
        post(Step::share_cookie, json::object());
        env_.sleep(seconds(1));
      }
      if (plan_.restore_check) restore_check();
      if (plan_.soak_minutes) soak(*plan_.soak_minutes);
      if (plan_.routing_check) routing_check();
      cases();
      if (plan_.extra_windows) window_checks(*plan_.extra_windows);
    }
    report_["downloads"] = answer(Step::downloads, json::object());
    report_["cases"] = case_records_;
    // Checks that did not run are written as null, so a reader finds these three keys in every
    // final report.
    for (const char* key : {"restored", "routing", "windows"}) {
      if (!report_.contains(key)) report_[key] = nullptr;
    }
    const auto path = out_ / "report.json";
    write(path, report_);
    print("[selftest] done: " + path.string() + "\n");
    if (plan_.quit) {
      // Quitting comes after the report is written, with a short pause between.
      env_.sleep(seconds(2));
      if (env_.quit) env_.quit(0);
    }
  }

 private:
  void prepare_out() {
    if (plan_.out) {
      out_ = *plan_.out;
      std::error_code ec;
      std::filesystem::create_directories(out_, ec);
      return;
    }
    // A shared temporary folder: only a folder of our own, else a fresh one beside it.
    out_ = env_.default_out;
    if (util::ensure_private_dir(out_)) return;
    if (auto fresh = util::make_private_temp_dir(env_.default_out.string() + "-")) out_ = *fresh;
  }

  // Tells two failures apart: nullopt means that the step gave no answer, while an answer that is
  // not JSON comes back as a null value. The soak relies on this, since only a missing answer
  // counts as a stall.
  std::optional<json> post(Step step, const json& args) {
    if (!env_.steps) return std::nullopt;
    auto text = env_.steps->post(step, util::json_text(args));
    if (!text) return std::nullopt;
    json value = json::parse(*text, nullptr, false);
    if (value.is_discarded()) return json(nullptr);
    return value;
  }

  // The answer, or null without one.
  json answer(Step step, const json& args) { return post(step, args).value_or(json(nullptr)); }

  std::optional<std::string> label_answer(Step step, const json& args) {
    auto value = post(step, args);
    if (value && value->is_string()) return value->get<std::string>();
    return std::nullopt;
  }

  // Anything but an integer answer counts as 0.
  std::int64_t count_answer() {
    auto value = post(Step::history_count, json::object());
    if (value && value->is_number_integer()) return value->get<std::int64_t>();
    return 0;
  }

  void print(const std::string& line) {
    if (env_.print_err) env_.print_err(line);
  }

  static void write(const std::filesystem::path& path, const json& value) {
    std::string text;
    try {
      text = util::json_text(value, 2);
    } catch (const std::exception&) {
      // If the value cannot be turned into text, the file is still written, but empty.
      text.clear();
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  }

  void restore_check() {
    post(Step::show_browser, json::object());
    env_.sleep(seconds(8));
    report_["restored"] = answer(Step::tab_list, json::object());
  }

  // A closed tab goes in its own time on a busy machine: asked after until it has gone or a
  // generous bound has passed. The last answer; none when the step did not answer.
  std::optional<json> wait_gone(const std::string& tab) {
    // Polling every 250 ms up to 20 s makes about 80 questions at most. The time is checked after
    // the question, so there is always at least one.
    constexpr milliseconds kPoll(250), kBound(20'000);
    const auto until = env_.now() + kBound;
    for (;;) {
      env_.sleep(kPoll);
      auto gone = post(Step::find_tab, {{"tab", tab}});
      // Here `true` means the tab has gone. The caller gets `false` when the bound passed first.
      if (!gone || (gone->is_boolean() && gone->get<bool>()) || env_.now() >= until) return gone;
    }
  }

  // Performs random actions until the deadline or the first stall. The deadline is checked only
  // between steps, so the last step may run past it.
  void soak(std::uint64_t minutes) {
    Xorshift rng;
    const auto pool = soak_url_pool(env_.soak_hosts);
    const auto deadline = env_.now() + std::chrono::minutes(minutes);
    std::uint64_t steps = 0;
    std::map<std::string, std::uint64_t> counts;
    std::int64_t slowest = 0;
    std::uint64_t close_ok = 0;
    json close_failed = json::array();
    json result;
    // Fills `result` for a run cut short. A result that is still null after the loop therefore
    // means no stall; `full` adds the counts and the slowest time.
    auto stalled = [&](const char* key, const std::string& what, std::uint64_t n, bool full) {
      result = {{"ok", false}, {key, what}, {"steps", n}};
      if (full) {
        result["counts"] = counts;
        result["slowest_ms"] = slowest;
      }
    };
    while (env_.now() < deadline) {
      const auto sel = rng.next() % 8;
      // Values 0 to 2 of the eight choose a way to close a tab, so about three rounds in eight try
      // a close.
      if (sel <= 2) {
        const std::string way = kCloseWays[sel];
        const auto pick = rng.next() % 1000;
        // When no tab label comes back, nothing was closed as far as the run knows, and the round
        // goes on to an ordinary action below.
        if (auto tab = label_answer(Step::close_tab, {{"way", way}, {"pick", pick}})) {
          auto gone = wait_gone(*tab);
          if (!gone) {
            stalled("stalled_on", "close_" + way, steps, false);
            break;
          }
          if (gone->is_boolean() && gone->get<bool>()) {
            ++close_ok;
          } else {
            // A tab that outlives the wait is noted and the soak goes on; it makes the final `ok`
            // false.
            close_failed.push_back(way + ":" + *tab);
          }
          ++counts["close_" + way];
          ++steps;
          continue;
        }
      }
      const std::string action = kSoakActions[rng.next() % kSoakActions.size()];
      const auto pick = rng.next() % 1000;
      json args = {{"action", action}, {"pick", pick}, {"url", pool[rng.next() % pool.size()]}};
      if (!plan_.docs.empty()) args["doc"] = plan_.docs[rng.next() % plan_.docs.size()];
      if (!plan_.files.empty()) args["file"] = plan_.files[rng.next() % plan_.files.size()];
      const auto started = env_.now();
      const auto done = post(Step::soak_action, args);
      // Only the time of the posted action is measured, without the pause and the ping after it.
      const auto took = std::chrono::duration_cast<milliseconds>(env_.now() - started).count();
      if (took > slowest) slowest = took;
      // Counted before the stall check, so the action that stalled is in the counts, to match the
      // `steps + 1` reported with it.
      ++counts[action];
      if (!done) {
        stalled("stalled_on", action, steps + 1, true);
        break;
      }
      // A pause of 400 to 1,599 ms.
      env_.sleep(ms(rng.next() % 1200 + 400));
      // The action may have answered and still left the browser stuck. The ping finds that, and
      // the different key records that the stall came after the action.
      if (!post(Step::ping, json::object())) {
        stalled("stalled_after", action, steps + 1, true);
        break;
      }
      ++steps;
    }
    if (result.is_null()) {
      result = {{"counts", counts},       {"minutes", minutes}, {"ok", close_failed.empty()},
                {"slowest_ms", slowest},  {"steps", steps},     {"ui_close_failed", close_failed},
                {"ui_close_ok", close_ok}};
      if (counts.empty()) result["counts"] = json::object();
    }
    write(out_ / "soak.json", result);
    print("[selftest] soak done: " + util::json_text(result) + "\n");
  }

  void routing_check() {
    json menu = json::array();
    // Opens each internal page and records the address its tab really ends up with. No tab, or an
    // answer that is not text, leaves the address null.
    for (const char* name : kRoutingPages) {
      const auto tab = label_answer(Step::open_page, {{"link", std::string("quillmk://") + name}});
      env_.sleep(seconds(2));
      json url = nullptr;
      if (tab) {
        auto value = post(Step::tab_url, {{"tab", *tab}});
        if (value && value->is_string()) url = *value;
      }
      menu.push_back({{"name", name}, {"url", url}});
    }
    json typed = json::array();
    for (const auto& input : routing_inputs(env_.app_origin)) {
      auto value = post(Step::route_input, {{"input", input}});
      // Input without a text answer is recorded as an empty string, so the list keeps one entry
      // per input.
      typed.push_back(
          {{"input", input}, {"result", value && value->is_string() ? *value : json("")}});
    }
    report_["routing"] = {{"menu", menu}, {"typed", typed}};
  }

  void cases() {
    for (const auto& c : plan_.cases) {
      // Taken before the tab opens, so that the difference at the end covers the whole visit.
      const auto before = count_answer();
      const auto tab = label_answer(
          Step::open_case_tab, {{"shields", c.shields}, {"url", c.url}, {"private", c.is_private}});
      if (!tab) {
        // A case whose tab did not open still leaves a record, and the next case runs.
        case_records_.push_back({{"error", "no tab"}, {"name", c.name}});
        continue;
      }
      env_.sleep(seconds(static_cast<std::int64_t>(c.wait_s)));
      post(Step::probe, {{"tab", *tab}});
      // Must stay longer than the probe script's 14 s delay, or the table would be read before the
      // report arrives.
      env_.sleep(seconds(16));
      json probe = nullptr;
      if (auto text = probe_of(*tab)) {
        probe = json::parse(*text, nullptr, false);
        // A missing or unreadable probe is recorded as null, and the rest of the record is still
        // kept.
        if (probe.is_discarded()) probe = nullptr;
      }
      json info = answer(Step::tab_info, {{"tab", *tab}});
      const auto after = count_answer();
      json record = {{"name", c.name},
                     {"url", c.url},
                     {"shields", c.shields},
                     {"private", c.is_private},
                     {"tab", info},
                     {"probe", probe},
                     {"drm", drm_events_of(*tab)},
                     {"history_added", after - before}};
      const auto snapshot = out_ / (c.name + ".png");
      std::error_code ec;
      // The image is not made here: the record gets its path if the file exists by now, else null.
      record["snapshot"] =
          std::filesystem::exists(snapshot, ec) ? json(snapshot.string()) : json(nullptr);
      case_records_.push_back(std::move(record));
      // Rewritten after each case, so an interrupted run leaves the records so far. At this stage
      // the file holds only the list; the final report replaces it with an object.
      write(out_ / "report.json", case_records_);
      if (c.close) post(Step::close_case_tab, {{"tab", *tab}});
    }
  }

  void window_checks(const std::vector<WindowCheck>& checks) {
    for (const auto& w : checks) {
      json args = {{"private", w.is_private}, {"minimize", w.minimize}};
      // The key is left out when the check has no URL, so the step can tell this from an empty
      // one.
      if (w.url) args["url"] = *w.url;
      post(Step::extra_window, args);
      env_.sleep(seconds(4));
    }
    env_.sleep(seconds(3));
    post(Step::winlist_toggle, json::object());
    env_.sleep(seconds(2));
    // Read last, after all windows have had time to open and the list has been toggled.
    report_["windows"] = answer(Step::window_list, json::object());
  }

  const SelftestPlan& plan_;
  RunnerEnv& env_;
  std::filesystem::path out_;
  json case_records_ = json::array();
  json report_ = json::object();
};

}  // namespace

// Returns only when the whole plan has run, so a caller is held for all its waits.
void run_browser_selftest(const SelftestPlan& plan, RunnerEnv& env) {
  Run(plan, env).all();
}

}  // namespace qm::browser::selftest
