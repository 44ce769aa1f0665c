/*
 * Runs the selftest runner with no browser and no real waiting. run() parses a plan and hands it
 * to the runner, whose steps come back into post(), where they are logged and answered from
 * `answers`, while the sleep hook moves a fake clock. Tests fill `answers` before run(), then read
 * the logs, the error text, the quit codes and the JSON files under a temporary folder.
 */
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "browser/selftest/selftest_runner.h"
#include "support/test_files.h"

namespace qm::browser::selftest::testing {

using nlohmann::json;

// Steps that answer from a table (done by default) and a clock that only the sleeps move.
class FakeRun final : public StepPoster {
 public:
  using Answer = std::function<std::optional<std::string>(const json& args)>;

  // The hooks and env.steps hold `this`, so a FakeRun must stay where it was built; a copy would
  // still drive the first one.
  FakeRun() {
    env.steps = this;
    env.now = [this] { return now; };
    env.sleep = [this](std::chrono::milliseconds ms) {
      now += ms;
      slept.push_back(ms.count());
      log.push_back("sleep " + std::to_string(ms.count()));
    };
    env.print_err = [this](const std::string& line) { err += line; };
    env.quit = [this](int code) { quit_codes.push_back(code); };
    env.app_origin = "qmapp://localhost";
    env.soak_hosts.service_origin = "https://svc.test";
    env.default_out = dir / "default-out";
  }

  std::optional<std::string> post(Step step, const std::string& args_json) override {
    const json args = json::parse(args_json);
    log.push_back(std::string(step_name(step)) + (args.empty() ? "" : " " + args.dump()));
    posts.push_back({step, args});
    const auto it = answers.find(step);
    // "null" is still an answer. An Answer that returns nullopt plays a step that got none.
    if (it == answers.end()) return std::string("null");
    return it->second(args);
  }

  // Runs the plan's text with the output folder set to out().
  void run(const std::string& plan_text, bool with_out = true) {
    auto plan = parse_selftest_plan(plan_text);
    // A failed ASSERT leaves run() but not the calling test, which goes on without a report.
    ASSERT_TRUE(plan.has_value());
    // A folder named in the plan wins. For a plan that is no object `out` stays unset, so the
    // runner falls back to default_out.
    if (with_out && plan->is_object && !plan->out) plan->out = out().string();
    run_browser_selftest(*plan, env);
  }

  std::filesystem::path out() const { return dir / "out"; }
  json file(const std::string& name) const {
    return json::parse(qm::testing::read_file(out() / name));
  }
  std::vector<std::string> names_of(Step step) const {
    std::vector<std::string> out;
    for (const auto& [s, args] : posts) {
      if (s == step) out.push_back(args.dump());
    }
    return out;
  }

  qm::testing::TempDir dir;
  RunnerEnv env;
  std::chrono::steady_clock::time_point now{};
  std::map<Step, Answer> answers;
  std::vector<std::pair<Step, json>> posts;
  std::vector<std::string> log;
  std::vector<std::int64_t> slept;
  std::string err;
  std::vector<int> quit_codes;
};

inline FakeRun::Answer always(std::optional<std::string> text) {
  return [text](const json&) { return text; };
}

}  // namespace qm::browser::selftest::testing
