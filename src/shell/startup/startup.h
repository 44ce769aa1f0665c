#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/window.h"
#include "shell/settings/shell_app.h"
#include "util/result.h"

namespace qm::browser {
class BrowserRuntime;
class BrowserShellService;
}  // namespace qm::browser
namespace qm::docs {
class DocsRuntime;
class DocsShellService;
}  // namespace qm::docs
namespace qm::offline {
class OfflineRuntime;
}
namespace qm::engine {
class EngineRuntime;
}
namespace qm::local {
class LocalRuntime;
}

namespace qm::shell {

// The other subsystems as start-up, launch links and the exit reach them. Each lives as long as
// the program.
struct SubsystemRuntimes {
  browser::BrowserRuntime& browser;
  docs::DocsRuntime& docs;
  offline::OfflineRuntime& offline;
  engine::EngineRuntime& engine;
  local::LocalRuntime& local;
  // What the menus and the window list ask of the browser; none: its stand-in.
  browser::BrowserShellService* browser_shell = nullptr;
  // What the menus ask of the documents ("doc:" ids, printing, quitting); none: its stand-in.
  docs::DocsShellService* docs_shell = nullptr;
};

// How the program was started.
struct LaunchInfo {
  std::vector<std::string> args;  // the program path first
  std::optional<std::filesystem::path> working_folder;
  // Links the deep-link facility holds for this start.
  std::vector<std::string> deep_links;
  // The self-test's plan file, when the self-test variable holds valid text.
  std::optional<std::string> selftest_plan;
  // The folder of "settings.json"; nothing when unknown.
  std::optional<std::filesystem::path> data_dir;
};

// The main window's start route: the last accepted link or argument, "/next/home" when none; the
// sign-in route of it while no session is known.
std::string start_route(const LaunchInfo& launch, bool signed_in);

// Runs once when the event loop is ready, before any window is shown; its last step opens the
// command line's browser links. Fails with the error that ends start-up. Self-test problems go
// to `err`.
util::Status setup(ShellApp& app, SubsystemRuntimes& subsystems, const LaunchInfo& launch,
                   std::ostream& err);

// Runs setup once the event loop turns. When it fails, "error while building Quillmark: " and
// the error go to `err` and the loop ends with code 1; otherwise `ready` runs. Everything handed
// in must outlive the loop.
void start_up(ShellApp& app, SubsystemRuntimes& subsystems, const LaunchInfo& launch,
              std::ostream& err, std::function<void()> ready);

// The shell's handler of every window event: closing "main" or "quick" only hides it; office
// files dropped on a window open through the session gate.
void on_window_event(ShellApp& app, SubsystemRuntimes& subsystems, const std::string& label,
                     platform::WindowEvent& event);

// The event loop has ended: the last chance to stop the engine.
void on_exit(ShellApp& app, SubsystemRuntimes& subsystems);

}  // namespace qm::shell
