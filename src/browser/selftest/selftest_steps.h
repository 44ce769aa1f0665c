#pragma once

#include <optional>
#include <string>

namespace qm::browser::selftest {

// The UI-thread steps the runner drives the browser with.
enum class Step {
  tab_url,         // {"tab"} → URL or null
  open_page,       // {"link"} → newest tab label or null
  open_case_tab,   // {"shields", "url", "private"} → tab label or null
  close_tab,       // {"way", "pick"} → tab label or null
  tab_info,        // {"tab"} → the tab's information
  route_input,     // {"input"} → route text
  tab_list,        // → [{"tab", "url"}]
  window_list,     // → the open-windows list
  downloads,       // → the downloads list
  find_tab,        // {"tab"} → true when the tab is gone
  history_count,   // → number
  share_cookie,    // → done
  probe,           // {"tab"} → done
  close_case_tab,  // {"tab"} → done
  show_browser,    // → done
  extra_window,    // {"url"?, "private", "minimize"} → done
  winlist_toggle,  // → done
  soak_action,     // {"action", "pick", "url", "doc"?, "file"?} → done
  ping,            // → done
};

const char* step_name(Step step);

// Posts one step with its JSON arguments to the UI thread and waits for its answer, a JSON text
// ("null" for done), at most the answer limit. nullopt: no answer in time, or the post could not
// be made. A late answer is dropped.
class StepPoster {
 public:
  virtual ~StepPoster() = default;
  virtual std::optional<std::string> post(Step step, const std::string& args_json) = 0;
};

}  // namespace qm::browser::selftest
