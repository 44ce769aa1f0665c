/*
 * Implements the browser's own interface with the shell, so that browser code can open the sign-in
 * page, hand out links and read the window list without including shell headers.
 */
#pragma once

#include <string>
#include <vector>

#include "browser/api/browser_shell_actions.h"
#include "shell/settings/shell_app.h"

namespace qm::app {

// The browser's shell actions, done by the desktop shell.
class ShellBrowserActions final : public browser::BrowserShellActions {
 public:
  explicit ShellBrowserActions(shell::ShellApp& app) : app_(app) {}

  std::vector<std::string> chrome_init_scripts(const std::string& view_label) override;
  void open_signin() override;
  util::Status open_url_external(const util::Url& url) override;
  std::string window_list_json() override;
  void refresh_window_list() override;

 private:
  // Held by reference, not owned: the app must outlive this object.
  shell::ShellApp& app_;
};

}  // namespace qm::app
