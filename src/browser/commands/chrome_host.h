#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace qm::browser {

// The editing commands of the Edit menu, run in the focused web view of a window.
enum class EditCommand { undo, redo, cut, copy, paste, select_all };

// What the toolbar's Back, Forward and Stop do to a tab's view, through the engine, not the page.
enum class PageStep { back, forward, stop };

// What the chrome operations and the menu commands need from the browser's windows, tabs and
// web views. Each call finds its window, tab or view afresh and does nothing when it is gone.
// Called on the UI thread without any browser lock held.
class ChromeHost {
 public:
  virtual ~ChromeHost() = default;

  // Tabs. `url` is typed text resolved as the omnibox does; none opens the new-tab page.
  virtual std::optional<std::string> create_tab(const std::string& window,
                                                const std::optional<std::string>& url,
                                                bool activate,
                                                std::optional<std::size_t> index) = 0;
  virtual void activate_tab(const std::string& window, const std::string& tab) = 0;
  virtual void close_tab(const std::string& window, const std::string& tab) = 0;
  virtual void reopen_tab(const std::string& window) = 0;
  // Pushes the tab's window state and updates its title.
  virtual void refresh_tab_window(const std::string& tab) = 0;
  // The tab's record: zoom := 1.0 for delta 0, else rounded to tenths and kept in 0.3..3.0.
  // The new zoom, or none when the tab is not found.
  virtual std::optional<double> set_tab_zoom(const std::string& tab, double delta) = 0;
  // The tab's record: url := url, title empty, loading.
  virtual void start_tab_navigation(const std::string& tab, const std::string& url) = 0;
  virtual void clear_tab_prompt(const std::string& tab) = 0;
  // Watches the tab's load progress (once per tab).
  virtual void track_page_progress(const std::string& tab) = 0;
  // A local file typed or linked in a tab (`tab`: at once in it), or from elsewhere (none:
  // through the gate, in a window made for it).
  virtual void open_file_target(const std::filesystem::path& path,
                                const std::optional<std::string>& tab) = 0;

  // A tab's web view.
  virtual void eval_in_tab(const std::string& tab, const std::string& script) = 0;
  virtual void step_tab(const std::string& tab, PageStep step) = 0;
  // The engine finds the text in the tab's page (the page sees nothing of it) and its count of
  // the matches goes to the find bar of the tab's window; empty text ends the find.
  virtual void find_in_tab(const std::string& tab, const std::string& text, bool backwards) = 0;
  virtual void reload_tab(const std::string& tab) = 0;
  // Navigates and gives it the keyboard focus.
  virtual void navigate_tab(const std::string& tab, const std::string& url) = 0;
  virtual void set_tab_view_zoom(const std::string& tab, double zoom) = 0;
  virtual void print_tab(const std::string& tab) = 0;
  virtual void open_devtools(const std::string& tab) = 0;

  // A browser window.
  // The window's state snapshot as JSON text; "{}" for an unknown window.
  virtual std::string chrome_state(const std::string& window) = 0;
  virtual void eval_in_chrome(const std::string& window, const std::string& script) = 0;
  // Gives the keyboard to the window's chrome view (before one of its fields takes the caret),
  // or to the tab's view.
  virtual void focus_chrome(const std::string& window) = 0;
  virtual void focus_tab(const std::string& tab) = 0;
  // Places the chrome and tab views from the window's record.
  virtual void layout_window(const std::string& window) = 0;
  // Draws the chrome view above the tab views.
  virtual void raise_chrome(const std::string& window) = 0;
  // Moves the window with the pointer, from the last button press in its chrome view.
  virtual void start_window_drag(const std::string& window) = 0;
  virtual void minimize_window(const std::string& window) = 0;
  virtual void toggle_maximize_window(const std::string& window) = 0;
  // None when the state cannot be read.
  virtual std::optional<bool> is_fullscreen(const std::string& window) = 0;
  virtual void set_fullscreen(const std::string& window, bool on) = 0;
  // The close a user makes; the window-destroyed handling follows.
  virtual void close_window(const std::string& window) = 0;
  virtual bool window_has_focus(const std::string& window) = 0;
  // Runs the editing command in the window's focused web view, chrome or tab.
  virtual void edit_in_focused_view(const std::string& window, EditCommand command) = 0;
};

}  // namespace qm::browser
