#pragma once

#include <optional>
#include <string>
#include <vector>

#include "browser/selftest/selftest_browser.h"

namespace qm::browser {
struct BrowserUi;
class BrowserRuntime;
}  // namespace qm::browser

namespace qm::browser::selftest {

// What the self-test's steps reach beyond the windows and tabs: the shell's window list, the
// browser menu commands and the local-file opener. UI thread.
class SelftestLinks {
 public:
  virtual ~SelftestLinks() = default;
  virtual std::string window_list_json() = 0;
  // Rebuilds the window list even when it did not change.
  virtual void refresh_window_list() = 0;
  // A "br:" menu id, as the menu bar runs it (on the focused browser window).
  virtual void menu_command(const std::string& id) = 0;
  virtual void open_file_target(const std::string& path) = 0;
};

// Stands in until the program hands its links in: no window list, nothing runs or opens.
class UnavailableSelftestLinks final : public SelftestLinks {
 public:
  std::string window_list_json() override { return "null"; }
  void refresh_window_list() override {}
  void menu_command(const std::string&) override {}
  void open_file_target(const std::string&) override {}
};

// The self-test's steps on the real browser: its windows and tabs, the platform's windows and
// the session gate. UI thread.
class UiSelftestBrowser final : public SelftestBrowser {
 public:
  UiSelftestBrowser(BrowserUi& ui, BrowserRuntime& runtime, SelftestLinks& links);

  std::vector<std::string> all_tab_labels() override;
  std::optional<std::string> tab_url(const std::string& tab) override;
  std::string tab_info_json(const std::string& tab) override;
  void open_internal_link(const std::string& link) override;
  void set_default_shields(const std::string& level) override;
  std::optional<std::string> open_test_tab(const std::string& url, bool is_private) override;
  void request_open_url(const std::string& url) override;
  void close_tab_by_label(const std::string& tab) override;
  void close_tab_unless_last(const std::string& tab) override;
  void activate_tab_by_label(const std::string& tab) override;
  void browser_menu_command(const std::string& window, const std::string& id) override;
  std::string search_setting() override;
  std::size_t history_count() override;
  std::string downloads_list_json() override;
  // Set in the main window's web view, so every non-private view of that store shares it.
  void share_cookie(const std::string& name, const std::string& value, int days) override;
  bool eval_in(const std::string& view, const std::string& script) override;
  void probe_asked(const std::string& tab) override;

  std::vector<std::string> browser_window_labels() override;
  std::vector<std::string> open_window_labels() override;
  bool has_window(const std::string& label) override;
  std::optional<bool> window_focused(const std::string& label) override;
  void show_window(const std::string& label) override;
  void minimise_window(const std::string& label) override;
  void close_window(const std::string& label) override;
  std::string window_list_json() override;
  void refresh_window_list() override;

  void show_browser_gated() override;
  void open_browser_window_gated(const std::optional<std::string>& url, bool is_private) override;
  void open_local_file_gated(const std::vector<std::string>& paths) override;
  void open_file_target(const std::string& path) override;

 private:
  BrowserUi& ui_;
  BrowserRuntime& runtime_;
  SelftestLinks& links_;
};

}  // namespace qm::browser::selftest
