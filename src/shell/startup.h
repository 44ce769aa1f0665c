#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/window.h"
#include "shell/app.h"
#include "shell/subsystem_runtimes.h"

namespace qm::shell {

// How the program was started.
struct LaunchInfo {
  std::vector<std::string> args;  // the program path first
  std::optional<std::filesystem::path> working_folder;
  // Links the deep-link facility holds for this start.
  std::vector<std::string> deep_links;
  // The self-test specification file, when the self-test variable holds valid text.
  std::optional<std::string> selftest_spec;
  // The folder of "settings.json"; nothing when unknown.
  std::optional<std::filesystem::path> data_dir;
};

// The main window's start route: the last accepted link or argument, "/next/home" when none; the
// sign-in route of it while no session is known.
std::string start_route(const LaunchInfo& launch, bool signed_in);

// Runs once when the event loop is ready, before any window is shown. Nothing on success, the
// error that ends start-up otherwise. Self-test problems go to `err`.
std::optional<std::string> setup(App& app, SubsystemRuntimes& subsystems, const LaunchInfo& launch,
                                 std::ostream& err);

// Every event of every window.
void on_window_event(App& app, SubsystemRuntimes& subsystems, const std::string& label,
                     platform::WindowEvent& event);

// The event loop has ended: the last chance to stop the engine.
void on_exit(App& app, SubsystemRuntimes& subsystems);

}  // namespace qm::shell
