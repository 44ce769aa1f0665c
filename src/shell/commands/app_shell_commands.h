/*
 * Declares the command class that stands between a page's requests and the desktop. Its methods
 * override those of ShellCommands and report success, data or an error text as a core::Answer.
 * They share the ShellApp passed in at construction, while document and browser requests are
 * routed through the hand-overs. The secure store methods take no Caller, so they cannot tell who
 * asked.
 */
#pragma once

#include "shell/commands/hand_overs.h"
#include "shell/commands/shell_commands.h"
#include "shell/settings/shell_app.h"

namespace qm::shell {

// The shell's command bodies. Each group of methods is defined in its own file: cmd_desktop.cpp,
// cmd_shell.cpp, cmd_secure_store.cpp, cmd_windows.cpp.
class AppShellCommands : public ShellCommands {
 public:
  // The ShellApp is held by reference and must outlive this object; the hand-overs are copied in.
  explicit AppShellCommands(ShellApp& app, HandOvers hand_overs = {});

  core::Answer desktop_info(const core::Caller& caller) override;
  core::Answer open_external(const core::Caller& caller, const std::string& url) override;

  core::Answer notify_native(const core::Caller& caller, std::uint32_t id, const std::string& title,
                             const std::string& body,
                             const std::optional<std::string>& tag) override;
  core::Answer print_page(const core::Caller& caller) override;
  core::Answer hide_quick(const core::Caller& caller) override;
  core::Answer open_in_main(const core::Caller& caller, const std::string& path) override;
  core::Answer set_badge_part(const core::Caller& caller, const std::string& source,
                              std::uint32_t count) override;
  core::Answer set_badge_count(const core::Caller& caller, std::uint32_t count) override;
  core::Answer report_zorv_number(const core::Caller& caller, const std::string& display) override;
  core::Answer open_document(const core::Caller& caller, const std::string& kind,
                             const std::string& id, const std::string& name) override;
  core::Answer open_browser(const core::Caller& caller, std::optional<bool> private_window,
                            const std::optional<std::string>& url) override;

  core::Answer secure_get(const std::string& key) override;
  core::Answer secure_set(const std::string& key, const std::string& value) override;
  core::Answer secure_delete(const std::string& key) override;

  core::Answer windows_list(const core::Caller& caller) override;
  core::Answer windows_focus(const core::Caller& caller, const std::string& id) override;

 private:
  // Never null: each accessor falls back to an object of its own when the hand-over is not set, so
  // callers can use the result directly.
  docs::DocumentHandOver& documents();
  browser::BrowserHandOver& browser();

  // Shared with the rest of the shell, so changes made through it, such as badge counts, are seen
  // outside this class.
  ShellApp& app_;
  HandOvers hand_overs_;
};

}  // namespace qm::shell
