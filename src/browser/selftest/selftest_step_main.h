#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "browser/selftest/selftest_browser.h"
#include "browser/selftest/selftest_steps.h"
#include "browser/selftest/selftest_tables.h"

namespace qm::browser::selftest {

// Runs one step on the UI thread and answers its JSON text ("null" for done). Never fails:
// what it cannot do it skips.
std::string run_selftest_step(SelftestBrowser& browser, const SoakHosts& hosts, Step step,
                              const std::string& args_json);

// The number after a label's last "-" (an optional "+" allowed); 0 when it is not one.
std::uint64_t trailing_number(std::string_view label);

// The page script that reports what a case's page shows, over "qmshields".
const std::string& probe_script();

}  // namespace qm::browser::selftest
