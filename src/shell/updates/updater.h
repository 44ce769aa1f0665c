#pragma once

#include <chrono>
#include <cstddef>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "shell/settings/shell_app.h"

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

// The tray's "install_update" item, once an update is pending: enabled, naming the version.
// Nothing before the tray is built; any thread.
void mark_update_ready(ShellApp& app, const std::string& version);

// The tray's "Check for updates…": a manual check as a task of its own; returns at once.
std::future<void> check_for_updates_manual(ShellApp& app, UpdateConfig config);
std::future<void> check_for_updates_manual(ShellApp& app);

// The background checks: the first after `first_check`, each next one `interval` after the
// previous one ended. UI thread; schedules timers and returns at once.
void update_loop(ShellApp& app, UpdateConfig config);
// The program's checks; first, off the UI thread, what an interrupted install left beside the
// program is removed (remove_update_leftovers).
void update_loop(ShellApp& app);

// How long the new copy of an update has to take the single-instance name.
inline constexpr std::chrono::milliseconds kNewCopyStartLimit{30'000};

// The tray's "Restart to update": takes the pending update and installs it off the UI thread;
// once it is in place, gives up the single-instance name and starts the new copy. When the new
// copy has taken the name, the previous copy is removed and the event loop ends with code 0.
// When it ends first, or has not taken the name within `start_limit`, it is ended, the previous
// copy is put back, this process takes the name back and shows "Update failed". A failed install
// shows "Update failed" too; either way the program runs on and the update is gone until a later
// check downloads it again. Nothing happens without a pending update. UI thread; the future is
// ready once the outcome has been acted on (on the UI thread).
std::future<void> install_update(ShellApp& app, platform::UpdateInstaller& installer,
                                 std::chrono::milliseconds start_limit = kNewCopyStartLimit);

// The program's installer, kept in `shared` and set once by main; until then every install
// answers that this copy cannot update itself.
void set_update_installer(Shared& shared, std::shared_ptr<platform::UpdateInstaller> installer);
// "install_update" from the tray, with the installer set by setup.
void install_update(ShellApp& app);
// Removes, on the blocking pool, what an interrupted install left beside the program (with the
// installer set by setup). Returns at once.
void remove_update_leftovers(ShellApp& app);

}  // namespace qm::shell
