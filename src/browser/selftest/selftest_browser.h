#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace qm::browser::selftest {

// What the self-test's steps do to the browser and the app's windows. UI thread; each call
// skips what no longer exists.
class SelftestBrowser {
 public:
  virtual ~SelftestBrowser() = default;

  // Tabs and pages.
  virtual std::vector<std::string> all_tab_labels() = 0;  // window order, then strip order
  virtual std::optional<std::string> tab_url(const std::string& tab) = 0;
  virtual std::string tab_info_json(const std::string& tab) = 0;
  virtual void open_internal_link(const std::string& link) = 0;
  virtual void set_default_shields(const std::string& level) = 0;
  virtual std::optional<std::string> open_test_tab(const std::string& url, bool is_private) = 0;
  virtual void request_open_url(const std::string& url) = 0;
  virtual void close_tab_by_label(const std::string& tab) = 0;
  virtual void close_tab_unless_last(const std::string& tab) = 0;
  virtual void activate_tab_by_label(const std::string& tab) = 0;
  virtual void browser_menu_command(const std::string& window, const std::string& id) = 0;
  virtual std::string search_setting() = 0;
  virtual std::size_t history_count() = 0;
  virtual std::string downloads_list_json() = 0;
  virtual void share_cookie(const std::string& name, const std::string& value, int days) = 0;
  // The probe step is about to run in `tab`: its report may be taken.
  virtual void probe_asked(const std::string& /*tab*/) {}
  // Evaluates a script in the web view of that label; false when there is none.
  virtual bool eval_in(const std::string& view, const std::string& script) = 0;

  // Windows, in the window map's order.
  virtual std::vector<std::string> browser_window_labels() = 0;
  virtual std::vector<std::string> open_window_labels() = 0;
  virtual bool has_window(const std::string& label) = 0;
  virtual std::optional<bool> window_focused(const std::string& label) = 0;  // none: cannot tell
  virtual void show_window(const std::string& label) = 0;  // show, unminimise, focus
  virtual void minimise_window(const std::string& label) = 0;
  virtual void close_window(const std::string& label) = 0;
  virtual std::string window_list_json() = 0;
  virtual void refresh_window_list() = 0;  // forced rebuild

  // Through the session gate.
  virtual void show_browser_gated() = 0;
  virtual void open_browser_window_gated(const std::optional<std::string>& url,
                                         bool is_private) = 0;
  virtual void open_local_file_gated(const std::vector<std::string>& paths) = 0;
  virtual void open_file_target(const std::string& path) = 0;
};

}  // namespace qm::browser::selftest
