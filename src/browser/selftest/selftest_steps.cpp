/*
 * Gives each self-test step its text name, spelled exactly like its enumerator.
 */
#include "browser/selftest/selftest_steps.h"

namespace qm::browser::selftest {

// A new enumerator needs a case here too. The switch has no default, so a compiler that checks
// enum switches can point out one left out.
const char* step_name(Step step) {
  switch (step) {
    case Step::tab_url:
      return "tab_url";
    case Step::open_page:
      return "open_page";
    case Step::open_case_tab:
      return "open_case_tab";
    case Step::close_tab:
      return "close_tab";
    case Step::tab_info:
      return "tab_info";
    case Step::route_input:
      return "route_input";
    case Step::tab_list:
      return "tab_list";
    case Step::window_list:
      return "window_list";
    case Step::downloads:
      return "downloads";
    case Step::find_tab:
      return "find_tab";
    case Step::history_count:
      return "history_count";
    case Step::share_cookie:
      return "share_cookie";
    case Step::probe:
      return "probe";
    case Step::close_case_tab:
      return "close_case_tab";
    case Step::show_browser:
      return "show_browser";
    case Step::extra_window:
      return "extra_window";
    case Step::winlist_toggle:
      return "winlist_toggle";
    case Step::soak_action:
      return "soak_action";
    case Step::ping:
      return "ping";
  }
  // Reached only by a value that matches no enumerator, such as a number cast to Step.
  return "?";
}

}  // namespace qm::browser::selftest
