#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "browser/selftest/selftest_plan.h"
#include "browser/selftest/selftest_steps.h"
#include "browser/selftest/selftest_tables.h"

namespace qm::browser::selftest {

// What the runner needs besides the steps; tests hand in a clock that the sleeps move.
struct RunnerEnv {
  StepPoster* steps = nullptr;
  std::function<std::chrono::steady_clock::time_point()> now = &std::chrono::steady_clock::now;
  std::function<void(std::chrono::milliseconds)> sleep = [](std::chrono::milliseconds ms) {
    std::this_thread::sleep_for(ms);
  };
  std::function<void(const std::string& line)> print_err;  // the line ends with "\n"
  std::function<void(int code)> quit;
  std::string app_origin;  // the routing check's first typed input
  SoakHosts soak_hosts;
  std::filesystem::path default_out = "/tmp/qm-selftest";
};

// Runs the whole scripted pass once on the calling thread: output folder, cookie step, restore
// check, soak, routing check, cases, window checks, downloads, report, quit. Never fails:
// what cannot be done is recorded or skipped.
void run_browser_selftest(const SelftestPlan& plan, RunnerEnv& env);

}  // namespace qm::browser::selftest
