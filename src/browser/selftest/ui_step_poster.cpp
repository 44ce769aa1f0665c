#include "browser/selftest/ui_step_poster.h"

#include "platform/event_loop.h"

namespace qm::browser::selftest {

std::optional<std::string> UiStepPoster::post(Step step, const std::string& args_json) {
  // The closure owns copies of what it touches: it may run after this call gave up.
  return platform::run_on_main(
      loop_, [run = run_step_, step, args = args_json] { return run(step, args); }, limit_);
}

}  // namespace qm::browser::selftest
