/*
 * Stands in for the real window and tab host: a command is written down as a line of text in call
 * order, and most commands do nothing more. Creating a tab and changing a tab's zoom also alter
 * the Browser passed in, taking its windows lock for that. The fullscreen and focus queries leave
 * no line and answer from public fields that a test fills before it runs the code under test.
 * Tests then compare the whole list, or the lines with a given prefix.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "browser/commands/chrome_host.h"
#include "browser/model/browser.h"
#include "browser/model/labels.h"

namespace qm::browser::testing {

// Records every call as one line ("activate_tab browser-1 btab-1-2"); the tab record calls work
// on the real record, and new tabs are added to it, so that later ops see them.
class FakeChromeHost final : public ChromeHost {
 public:
  // Only a reference is kept, so the Browser must outlive this object.
  explicit FakeChromeHost(Browser& browser) : browser_(browser) {}

  // The line is noted before the window is looked up, so a call for an unknown window is recorded
  // too, though it returns no id and adds no tab. A missing URL is written as "-" in the line but
  // stored as an empty string in the tab.
  std::optional<std::string> create_tab(const std::string& window,
                                        const std::optional<std::string>& url, bool activate,
                                        std::optional<std::size_t> index) override {
    note("create_tab " + window + " " + url.value_or("-") + (activate ? " active" : " background") +
         (index ? " at " + std::to_string(*index) : ""));
    auto windows = browser_.windows.lock();
    auto it = windows->find(window);
    if (it == windows->end()) return std::nullopt;
    Tab t;
    // The counter is raised before use, so the first tab made gets number 101. It is shared by the
    // windows, so two new tabs do not get the same number even in different windows.
    t.id = tab_label(it->second.n, ++next_tab_);
    t.url = url.value_or("");
    it->second.tabs.push_back(t);
    // A background tab leaves the window's active id as it was.
    if (activate) it->second.active = t.id;
    return t.id;
  }
  void activate_tab(const std::string& window, const std::string& tab) override {
    note("activate_tab " + window + " " + tab);
  }
  void close_tab(const std::string& window, const std::string& tab) override {
    note("close_tab " + window + " " + tab);
  }
  void reopen_tab(const std::string& window) override { note("reopen_tab " + window); }
  void refresh_tab_window(const std::string& tab) override { note("refresh_tab_window " + tab); }
  // The caller gives no window, so the tab is searched for in each one. An unknown tab returns no
  // value, although its line has been noted.
  std::optional<double> set_tab_zoom(const std::string& tab, double delta) override {
    note("set_tab_zoom " + tab + " " + number(delta));
    auto windows = browser_.windows.lock();
    for (auto& [label, w] : *windows)
      for (Tab& t : w.tabs)
        if (t.id == tab) {
          // A delta of 0 means reset to 1.0. Otherwise the sum is rounded to one decimal, so that
          // repeated steps of 0.1 do not gather floating-point error, and then held within 0.3 to
          // 3.0: 1.0 - 0.1 gives 0.9, and 3.0 + 0.1 stays 3.0.
          t.zoom = delta == 0 ? 1.0 : std::clamp(std::round((t.zoom + delta) * 10) / 10, 0.3, 3.0);
          return t.zoom;
        }
    return std::nullopt;
  }
  void start_tab_navigation(const std::string& tab, const std::string& url) override {
    note("start_tab_navigation " + tab + " " + url);
  }
  void clear_tab_prompt(const std::string& tab) override { note("clear_tab_prompt " + tab); }
  void track_page_progress(const std::string& tab) override { note("track_page_progress " + tab); }
  void open_file_target(const std::filesystem::path& path,
                        const std::optional<std::string>& tab) override {
    note("open_file_target " + path.string() + " " + tab.value_or("-"));
  }
  void eval_in_tab(const std::string& tab, const std::string& script) override {
    note("eval_in_tab " + tab + " " + script);
  }
  void step_tab(const std::string& tab, PageStep step) override {
    // A step that is neither back nor forward is written as "stop".
    note("step_tab " + tab + " " +
         (step == PageStep::back      ? "back"
          : step == PageStep::forward ? "forward"
                                      : "stop"));
  }
  void find_in_tab(const std::string& tab, const std::string& text, bool backwards) override {
    note("find_in_tab " + tab + " " + text + (backwards ? " backwards" : ""));
  }
  void reload_tab(const std::string& tab) override { note("reload_tab " + tab); }
  void navigate_tab(const std::string& tab, const std::string& url) override {
    note("navigate_tab " + tab + " " + url);
  }
  void set_tab_view_zoom(const std::string& tab, double zoom) override {
    note("set_tab_view_zoom " + tab + " " + number(zoom));
  }
  void print_tab(const std::string& tab) override { note("print_tab " + tab); }
  void open_devtools(const std::string& tab) override { note("open_devtools " + tab); }
  std::string chrome_state(const std::string& window) override {
    note("chrome_state " + window);
    return "{\"window\":\"" + window + "\"}";
  }
  void eval_in_chrome(const std::string& window, const std::string& script) override {
    note("eval_in_chrome " + window + " " + script);
  }
  void focus_chrome(const std::string& window) override { note("focus_chrome " + window); }
  void focus_tab(const std::string& tab) override { note("focus_tab " + tab); }
  void layout_window(const std::string& window) override { note("layout_window " + window); }
  void raise_chrome(const std::string& window) override { note("raise_chrome " + window); }
  void start_window_drag(const std::string& window) override {
    note("start_window_drag " + window);
  }
  void minimize_window(const std::string& window) override { note("minimize_window " + window); }
  void toggle_maximize_window(const std::string& window) override {
    note("toggle_maximize_window " + window);
  }
  // A window missing from the map gives no value, which is different from a stored false. The
  // query is not noted, so the "br:fullscreen" menu case expects the set_fullscreen line alone.
  std::optional<bool> is_fullscreen(const std::string& window) override {
    auto it = fullscreen.find(window);
    if (it == fullscreen.end()) return std::nullopt;
    return it->second;
  }
  // The `fullscreen` map is not updated, so a later is_fullscreen still gives the value the test
  // put there.
  void set_fullscreen(const std::string& window, bool on) override {
    note("set_fullscreen " + window + (on ? " on" : " off"));
  }
  void close_window(const std::string& window) override { note("close_window " + window); }
  bool window_has_focus(const std::string& window) override { return focused.count(window) > 0; }
  void edit_in_focused_view(const std::string& window, EditCommand command) override {
    // The enum's value is the index, so these names must stay in the order of EditCommand, and a
    // new command needs its name here or the read runs past the array.
    static const char* names[] = {"undo", "redo", "cut", "copy", "paste", "select_all"};
    note("edit " + window + " " + names[static_cast<int>(command)]);
  }

  // Calls whose line starts with `prefix` (all of them for "").
  std::vector<std::string> calls_of(const std::string& prefix) const {
    std::vector<std::string> out;
    // The match is on plain text, not on whole words: "focus_" would return both focus_chrome and
    // focus_tab lines. The order of the calls is kept.
    for (const auto& c : calls)
      if (c.starts_with(prefix)) out.push_back(c);
    return out;
  }

  // Nothing here empties the list, so a test that reuses one fake sees the lines of its earlier
  // steps as well.
  std::vector<std::string> calls;
  std::map<std::string, bool> fullscreen;  // windows whose state can be read
  std::set<std::string> focused;

 private:
  void note(std::string line) { calls.push_back(std::move(line)); }
  static std::string number(double v) {
    char buf[32];
    // "%g" drops trailing zeros and keeps six significant digits, so 1.0 is written as "1" and a
    // tiny rounding error in 1.1 does not reach the expected line. The longest result fits easily
    // in 32 characters.
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
  }
  Browser& browser_;
  std::uint32_t next_tab_ = 100;
};

}  // namespace qm::browser::testing
