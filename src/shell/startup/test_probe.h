#pragma once

#include <string>

#include "shell/shell_app.h"

namespace qm::shell {

// Test and demo builds only, and only when asked through the environment:
//   QM_TEST_REPORT=FILE   appends one JSON line whenever the windows change (label, visible,
//                         focused, and the URL of each web view), and {"event": NAME} marks
//   QM_TEST_CONTROL=DIR   a file DIR/ID.js holding a web view label, a line feed and a script is
//                         taken (and removed), the script runs in that view's page and its JSON
//                         result is reported as {"event":"eval","id":ID,"result":...}
// Nothing changes in how the program behaves. UI thread.
void start_test_probe(ShellApp& app);
void test_probe_mark(const std::string& event);

}  // namespace qm::shell
