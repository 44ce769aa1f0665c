#pragma once

#include <chrono>
#include <cstddef>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "shell/shell_app.h"

namespace qm::config {
struct AppContext;
}
namespace qm::platform {
class UpdateInstaller;
}

namespace qm::shell {

// What every check, download and install uses.
struct UpdateConfig {
  std::vector<std::string> endpoints;  // tried in order until one answers
  // The minisign public key that packages must be signed with: the standard base64 of the key
  // file, as the build setting holds it.
  std::string public_key;
  std::string running_version;
  std::string target = "linux-x86_64";  // the manifest's platform key
  std::chrono::milliseconds first_check{20'000};
  std::chrono::milliseconds interval{21'600'000};  // after the end of the previous check
  std::chrono::milliseconds manifest_timeout{30'000};
  std::chrono::milliseconds download_timeout{1'800'000};
  std::size_t max_manifest_bytes = 1 << 20;
  std::size_t max_package_bytes = std::size_t{512} << 20;
};

// The configuration the program carries (endpoints, key and version from the context).
UpdateConfig update_config(const config::AppContext& context);

// One check. A pending update ends it at once without a request; a newer version is downloaded,
// verified against the configured key, kept as the pending update and announced in the tray and
// a notice. A manual check tells the person every outcome; an automatic one only a download.
// Blocks on the network: call it on the blocking pool.
void check_for_updates(ShellApp& app, const UpdateConfig& config, bool manual);

// The same with the program's configuration (update_config of the context).
void check_for_updates(ShellApp& app, bool manual);

// The tray's "Check for updates…": a manual check as a task of its own; returns at once.
std::future<void> check_for_updates_manual(ShellApp& app, UpdateConfig config);
std::future<void> check_for_updates_manual(ShellApp& app);

// The background checks: the first after `first_check`, each next one `interval` after the
// previous one ended. UI thread; schedules timers and returns at once.
void update_loop(ShellApp& app, UpdateConfig config);
void update_loop(ShellApp& app);

// The tray's "Restart to update": takes the pending update and installs it off the UI thread;
// once it is in place, gives up the single-instance name, starts the new copy and ends the event
// loop with code 0. A failed install shows "Update failed" and leaves the program running; the
// update is gone until a later check downloads it again. Nothing happens without a pending
// update. UI thread; the future is ready once the install step has ended.
std::future<void> install_update(ShellApp& app, platform::UpdateInstaller& installer);

// The program's installer, kept in `shared` and set once by main; until then every install
// answers that this copy cannot update itself.
void set_update_installer(Shared& shared, std::shared_ptr<platform::UpdateInstaller> installer);
// "install_update" from the tray, with the installer set by setup.
void install_update(ShellApp& app);

}  // namespace qm::shell
