#include <chrono>
#include <future>

#include "platform/event_loop.h"
#include "shell/commands/app_shell_commands.h"
#include "shell/tray/window_list.h"

namespace qm::shell {

// The dispatcher has checked the caller ("main" showing a service page) before either body.

core::Answer AppShellCommands::windows_list(const core::Caller&) {
  ShellApp& app = app_;
  try {
    auto list = platform::run_on_main(
        app.platform.loop, [&app] { return window_list_snapshot(app); }, std::chrono::seconds(5));
    if (!list) return core::Answer::error("timed out waiting on channel");
    return core::Answer::json(std::move(*list));
  } catch (const std::future_error&) {
    // The loop dropped the work without running it.
    return core::Answer::error("channel is empty and sending half is closed");
  }
}

core::Answer AppShellCommands::windows_focus(const core::Caller&, const std::string& id) {
  ShellApp& app = app_;
  app.platform.loop.post([&app, id] { focus_window(app, id); });
  return core::Answer::null();
}

}  // namespace qm::shell
