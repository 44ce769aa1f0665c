#pragma once

#include "shell/app.h"

namespace qm::util {
class Url;
}

namespace qm::shell {

// Menu actions whose bodies live with the shell's commands and with the updater. The menus reach
// them through ShellLinks (shell_links.h), which falls back to these.

// Asks the service for the person's ZorvNumber; the main page reports it back.
void request_zorv_number(App& app);
// Prints the focused window's page.
void print_focused(App& app);
// Hands the URL to the system's default browser.
void open_url_external(App& app, const util::Url& url);
// One update check; runs on a worker and may wait on the network.
void check_for_updates(App& app, bool manual);
// Installs the pending update and restarts. UI thread.
void install_update(App& app);

}  // namespace qm::shell
