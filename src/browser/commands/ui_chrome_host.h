/*
 * Declares the ChromeHost that works on real windows and reaches everything through one provider
 * function. Calling the provider yields the BrowserUi, from which the methods take the browser
 * record and the platform's windows and views. The host stores no labels or pointers of its own,
 * so window and tab lifetimes are not tied to it. Three private lookups turn labels into platform
 * objects for the direct actions.
 */
#pragma once

#include <functional>

#include "browser/commands/chrome_host.h"
#include "browser/state/browser_ui.h"

namespace qm::platform {
// Used here only through pointers, so this header does not need the full type.
class Window;
}

namespace qm::browser {

// The chrome operations and menu commands at work on the browser's own windows, tabs and web
// views. The windows and tabs are asked for on each call, so they are made only when an
// operation first needs them; every call then finds its window, tab or view afresh.
class UiChromeHost final : public ChromeHost {
 public:
  // Stores the provider without calling it, so building a host does not yet ask for a BrowserUi.
  // The function must not be empty, since calling an empty std::function throws.
  explicit UiChromeHost(std::function<BrowserUi&()> ui) : ui_(std::move(ui)) {}

  std::optional<std::string> create_tab(const std::string& window,
                                        const std::optional<std::string>& url, bool activate,
                                        std::optional<std::size_t> index) override;
  void activate_tab(const std::string& window, const std::string& tab) override;
  void close_tab(const std::string& window, const std::string& tab) override;
  void reopen_tab(const std::string& window) override;
  void refresh_tab_window(const std::string& tab) override;
  // Takes a change in zoom, unlike set_tab_view_zoom, which takes the final value.
  std::optional<double> set_tab_zoom(const std::string& tab, double delta) override;
  void start_tab_navigation(const std::string& tab, const std::string& url) override;
  void clear_tab_prompt(const std::string& tab) override;
  void track_page_progress(const std::string& tab) override;
  void open_file_target(const std::filesystem::path& path,
                        const std::optional<std::string>& tab) override;

  void eval_in_tab(const std::string& tab, const std::string& script) override;
  void step_tab(const std::string& tab, PageStep step) override;
  // Empty text clears the current search instead of starting one.
  void find_in_tab(const std::string& tab, const std::string& text, bool backwards) override;
  void reload_tab(const std::string& tab) override;
  void navigate_tab(const std::string& tab, const std::string& url) override;
  void set_tab_view_zoom(const std::string& tab, double zoom) override;
  void print_tab(const std::string& tab) override;
  void open_devtools(const std::string& tab) override;

  std::string chrome_state(const std::string& window) override;
  void eval_in_chrome(const std::string& window, const std::string& script) override;
  void focus_chrome(const std::string& window) override;
  void focus_tab(const std::string& tab) override;
  void layout_window(const std::string& window) override;
  void raise_chrome(const std::string& window) override;
  void start_window_drag(const std::string& window) override;
  void minimize_window(const std::string& window) override;
  void toggle_maximize_window(const std::string& window) override;
  std::optional<bool> is_fullscreen(const std::string& window) override;
  void set_fullscreen(const std::string& window, bool on) override;
  void close_window(const std::string& window) override;
  bool window_has_focus(const std::string& window) override;
  void edit_in_focused_view(const std::string& window, EditCommand command) override;

 private:
  // These lookups return borrowed pointers, null when the label is unknown; do not store or delete
  // them.
  platform::Window* native(const std::string& window);
  platform::WebView* view(const std::string& label);
  platform::WebView* chrome_view(const std::string& window);

  // Returns a reference, so the BrowserUi behind it must stay alive while operations or pending
  // find callbacks use it.
  std::function<BrowserUi&()> ui_;
};

}  // namespace qm::browser
