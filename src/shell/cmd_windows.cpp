#include <chrono>
#include <future>

#include "platform/event_loop.h"
#include "shell/app_shell_commands.h"
#include "shell/window_list.h"

namespace qm::shell {

// The dispatcher has checked the caller ("main" showing a service page) before either body.

Answer AppShellCommands::windows_list(const Caller&) {
  App& app = app_;
  try {
    auto list = platform::run_on_main(
        app.platform.loop, [&app] { return window_list_snapshot(app); }, std::chrono::seconds(5));
    if (!list) return Answer::error("timed out waiting on channel");
    return Answer::json(std::move(*list));
  } catch (const std::future_error&) {
    // The loop dropped the work without running it.
    return Answer::error("channel is empty and sending half is closed");
  }
}

Answer AppShellCommands::windows_focus(const Caller&, const std::string& id) {
  App& app = app_;
  app.platform.loop.post([&app, id] { focus_window(app, id); });
  return Answer::null();
}

}  // namespace qm::shell
