/*
 * Declares the class that carries out the shell's commands and reports each outcome as an Answer.
 * The commands work on the App given at construction, and those that open documents or browser
 * windows go through the hand-overs. Most take the Caller, while the secure store ones get only
 * their key and value.
 */
#pragma once

#include "shell/app.h"
#include "shell/hand_overs.h"
#include "shell/shell_commands.h"

namespace qm::shell {

// The shell's command bodies. Each group of methods is defined in its own file: cmd_desktop.cpp,
// cmd_shell.cpp, cmd_secure_store.cpp, cmd_windows.cpp.
class AppShellCommands : public ShellCommands {
 public:
  // Keeps a reference to app, which must outlive this object; hand_overs is copied.
  explicit AppShellCommands(App& app, HandOvers hand_overs = {});

  Answer desktop_info(const Caller& caller) override;
  Answer open_external(const Caller& caller, const std::string& url) override;

  Answer notify_native(const Caller& caller, std::uint32_t id, const std::string& title,
                       const std::string& body, const std::optional<std::string>& tag) override;
  Answer print_page(const Caller& caller) override;
  Answer hide_quick(const Caller& caller) override;
  Answer open_in_main(const Caller& caller, const std::string& path) override;
  Answer set_badge_part(const Caller& caller, const std::string& source,
                        std::uint32_t count) override;
  Answer set_badge_count(const Caller& caller, std::uint32_t count) override;
  Answer report_zorv_number(const Caller& caller, const std::string& display) override;
  Answer open_document(const Caller& caller, const std::string& kind, const std::string& id,
                       const std::string& name) override;
  Answer open_browser(const Caller& caller, std::optional<bool> private_window,
                      const std::optional<std::string>& url) override;

  Answer secure_get(const std::string& key) override;
  Answer secure_set(const std::string& key, const std::string& value) override;
  Answer secure_delete(const std::string& key) override;

  Answer windows_list(const Caller& caller) override;
  Answer windows_focus(const Caller& caller, const std::string& id) override;

 private:
  // Both accessors give a usable reference even when the hand-over was not set, so the command
  // bodies need no null check.
  docs::DocumentHandOver& documents();
  browser::BrowserHandOver& browser();

  App& app_;
  HandOvers hand_overs_;
};

}  // namespace qm::shell
