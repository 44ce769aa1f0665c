#pragma once

#include <string>

#include "browser/selftest/selftest_tables.h"
#include "browser/selftest/ui_step_poster.h"

namespace qm::core {
struct App;
}

namespace qm::browser::selftest {

// Where this build's soak visits: the service origin and, outside release builds, this machine.
SoakHosts program_soak_hosts();

// Reads the plan's text and starts the runner's own thread, which posts each step
// through `run_step` on the UI thread and ends the program at the end unless told not to. False
// when the text is not JSON (nothing starts) or the thread cannot be made.
bool start_browser_selftest(core::App& app, const std::string& plan_text,
                            UiStepPoster::RunStep run_step);

}  // namespace qm::browser::selftest
