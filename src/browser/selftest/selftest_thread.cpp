/*
 * Starts the self-test on a detached thread of its own, where the runner can block and sleep while
 * the UI thread goes on serving the steps posted to it.
 */
#include "browser/selftest/selftest_thread.h"

#include <iostream>
#include <system_error>
#include <thread>

#include "browser/selftest/selftest_runner.h"
#include "build_settings.h"
#include "config/origin.h"
#include "core/app.h"
#include "platform/event_loop.h"

namespace qm::browser::selftest {
namespace {

// The poster and environment live on this stack, which is enough because the runner returns only
// when the pass is over. The loop is borrowed and must outlive the thread.
void selftest_thread(platform::EventLoop& loop, SelftestPlan plan, UiStepPoster::RunStep run_step) {
  UiStepPoster poster(loop, std::move(run_step));
  RunnerEnv env;
  env.steps = &poster;
  env.print_err = [](const std::string& line) { std::cerr << line << std::flush; };
  // Posted, so that quit runs on the loop's own thread.
  env.quit = [&loop](int code) { loop.post([&loop, code] { loop.quit(code); }); };
  env.app_origin = config::app_origin();
  env.soak_hosts = program_soak_hosts();
  run_browser_selftest(plan, env);
}

}  // namespace

SoakHosts program_soak_hosts() {
  SoakHosts hosts;
  hosts.service_origin = config::service_origin();
  hosts.release = build::kRelease;
  return hosts;
}

bool start_browser_selftest(core::App& app, const std::string& plan_text,
                            UiStepPoster::RunStep run_step) {
  auto plan = parse_selftest_plan(plan_text);
  if (!plan) return false;
  try {
    // std::thread copies its arguments, hence std::ref for the loop.
    std::thread(selftest_thread, std::ref(app.platform.loop), std::move(*plan), std::move(run_step))
        .detach();
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

}  // namespace qm::browser::selftest
