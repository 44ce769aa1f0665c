#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "browser/selftest/selftest_steps.h"

namespace qm::platform {
class EventLoop;
}

namespace qm::browser::selftest {

// Runs each step on the UI thread through `run_step` and waits for its answer at most `limit`;
// a step that answers later is dropped.
class UiStepPoster final : public StepPoster {
 public:
  using RunStep = std::function<std::string(Step, const std::string& args_json)>;
  UiStepPoster(platform::EventLoop& loop, RunStep run_step,
               std::chrono::milliseconds limit = std::chrono::seconds(30))
      : loop_(loop), run_step_(std::move(run_step)), limit_(limit) {}
  std::optional<std::string> post(Step step, const std::string& args_json) override;

 private:
  platform::EventLoop& loop_;
  RunStep run_step_;
  std::chrono::milliseconds limit_;
};

}  // namespace qm::browser::selftest
