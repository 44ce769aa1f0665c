#pragma once

#include <string>

#include "shell/settings/shell_app.h"

namespace qm::shell {

// Test and demo builds only, and only when asked through the environment:
//   QM_TEST_REPORT=FILE   appends one JSON line whenever the windows change (label, visible,
//                         focused, and the URL of each web view), and {"event": NAME} marks
//   QM_TEST_CONTROL=DIR   a file DIR/ID.js holding a web view label, a line feed and a script is
//                         taken (and removed), the script runs in that view's page and its JSON
//                         result is reported as {"event":"eval","id":ID,"result":...}
// `mark_ready` reports {"event":"ready","pid":PID}: tests find this run by its pid.
// Nothing changes in how the program behaves. Main builds one; it must outlive the event loop's
// work. UI thread.
class TestProbe {
 public:
  void start(ShellApp& app);
  void mark(const std::string& event);
  void mark_ready(long pid);

 private:
  void append(const std::string& json_line);
  void report_state(ShellApp& app);
  void take_scripts(ShellApp& app);

  std::string report_;
  std::string control_;
  std::string last_state_;
};

}  // namespace qm::shell
