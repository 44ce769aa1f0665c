#pragma once

#include "shell/shell_app.h"

namespace qm::util {
class Url;
}

namespace qm::shell {

// Menu actions whose bodies live with the shell's commands and with the updater. The menus reach
// them through ShellLinks (shell_links.h), which falls back to these.

// Asks the service for the person's ZorvNumber; the main page reports it back.
void request_zorv_number(ShellApp& app);
// Prints the focused window's page.
void print_focused(ShellApp& app);
// Hands the URL to the system's default browser.
void open_url_external(ShellApp& app, const util::Url& url);
// One update check; runs on a worker and may wait on the network.
void check_for_updates(ShellApp& app, bool manual);
// Installs the pending update and restarts. UI thread.
void install_update(ShellApp& app);

}  // namespace qm::shell
