/*
 * Stands in for a real window host by overriding the ChromeHost operations with fixed answers, so
 * callers need no null check or separate branch. It holds no state, and its answers match those
 * UiChromeHost gives for a missing window where both use an optional or a focus flag. Calls can
 * therefore come in any order and as often as wanted.
 */
#pragma once

#include "browser/commands/chrome_host.h"

namespace qm::browser {

// The host before the browser has windows: no window, no tab, every step does nothing.
class NoChromeHost final : public ChromeHost {
 public:
  std::optional<std::string> create_tab(const std::string&, const std::optional<std::string>&, bool,
                                        std::optional<std::size_t>) override {
    // No label is made up here: a caller that received one would go on to address a tab that does
    // not exist.
    return std::nullopt;
  }
  void activate_tab(const std::string&, const std::string&) override {}
  void close_tab(const std::string&, const std::string&) override {}
  void reopen_tab(const std::string&) override {}
  void refresh_tab_window(const std::string&) override {}
  // No value means that no tab was found, which differs from a tab whose zoom is unchanged.
  std::optional<double> set_tab_zoom(const std::string&, double) override { return std::nullopt; }
  void start_tab_navigation(const std::string&, const std::string&) override {}
  void clear_tab_prompt(const std::string&) override {}
  void track_page_progress(const std::string&) override {}
  void open_file_target(const std::filesystem::path&, const std::optional<std::string>&) override {}
  void eval_in_tab(const std::string&, const std::string&) override {}
  void step_tab(const std::string&, PageStep) override {}
  void find_in_tab(const std::string&, const std::string&, bool) override {}
  void reload_tab(const std::string&) override {}
  void navigate_tab(const std::string&, const std::string&) override {}
  void set_tab_view_zoom(const std::string&, double) override {}
  void print_tab(const std::string&) override {}
  void open_devtools(const std::string&) override {}
  // An empty JSON object keeps the text parseable, which an empty string would not be.
  std::string chrome_state(const std::string&) override { return "{}"; }
  void eval_in_chrome(const std::string&, const std::string&) override {}
  void focus_chrome(const std::string&) override {}
  void focus_tab(const std::string&) override {}
  void layout_window(const std::string&) override {}
  void raise_chrome(const std::string&) override {}
  void start_window_drag(const std::string&) override {}
  void minimize_window(const std::string&) override {}
  void toggle_maximize_window(const std::string&) override {}
  // Neither true nor false, so a caller can tell a missing window from one that is not fullscreen.
  std::optional<bool> is_fullscreen(const std::string&) override { return std::nullopt; }
  void set_fullscreen(const std::string&, bool) override {}
  void close_window(const std::string&) override {}
  bool window_has_focus(const std::string&) override { return false; }
  void edit_in_focused_view(const std::string&, EditCommand) override {}
};

}  // namespace qm::browser
