#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/settings/shell_settings.h"
#include "util/running_tasks.h"

namespace qm::platform {
class Tray;
class UpdateInstaller;
struct WindowOptions;
}  // namespace qm::platform

namespace qm::shell {

struct ShellRuntime;

// A downloaded and verified update that waits for "Restart to update". Kept in memory only, so
// that what is installed is exactly what was verified.
struct PendingUpdate {
  std::string version;    // as the manifest gives it
  std::string url;        // where the package came from
  std::string signature;  // the signature file it was verified against
  std::vector<std::uint8_t> package;
};

// The shell's state, built by main (a test builds its own) and kept until the event loop's work
// is done. Each mutex guards one short step; none is held while another is taken.
struct Shared {
  // "tray lock": the tray, whose item ids are the handles of the items that change later.
  std::mutex tray_lock;
  std::unique_ptr<platform::Tray> tray;

  std::mutex pending_update_lock;
  std::optional<PendingUpdate> pending_update;

  // Time of the last tray request for the ZorvNumber.
  std::mutex zorv_lock;
  std::optional<std::chrono::steady_clock::time_point> zorv_request;

  std::atomic<std::uint32_t> badge_chat{0};  // capped at 99999
  std::atomic<std::uint32_t> badge_mail{0};  // capped at 99999
  std::atomic<std::uint32_t> viewer_seq{0};

  // "settings lock": the settings and "settings.json", where a change is written at once (none
  // when the data folder is unknown: changes then hold for this run only).
  std::mutex settings_lock;
  Settings settings;
  std::optional<std::filesystem::path> settings_path;

  // "links lock": the runtime the tray, its menus and the window list reach (tray/shell_links.h);
  // none until the first use or install_shell_links.
  std::mutex links_lock;
  std::shared_ptr<ShellRuntime> links;

  // "installer lock": the program's update installer (set_update_installer). Replaced ones stay
  // alive: an install that runs may still refer to one.
  std::mutex installer_lock;
  std::shared_ptr<platform::UpdateInstaller> installer;
  std::vector<std::shared_ptr<platform::UpdateInstaller>> retired_installers;

  // UI thread only. Setup's listener for "deep-link://new-url" events; until it is set, events
  // are dropped.
  std::function<void(const std::string&)> deep_link_listener;
  // UI thread only. Sees the options of every app window about to be built (the saved geometry
  // goes in there).
  std::function<void(platform::WindowOptions&)> window_options_filter;

  // The shell's work on the blocking pool (update checks and installs), which reaches this state
  // and the app; the pool outlives both. The shell's end sets `stopping`, which ends an exchange
  // under way within about a second, and waits for them (stop_blocking).
  std::atomic<bool> stopping{false};
  util::RunningTasks blocking;

  Shared();
  ~Shared();
  void stop_blocking() {
    stopping = true;
    blocking.wait_idle();
  }
};

}  // namespace qm::shell
