#pragma once

#include <string>

#include "shell/settings/shell_app.h"

namespace qm::shell {

// The one handler of every native menu (tray, browser menu bars, document menus): "win:" ids
// focus a listed window, then the browser's "br:" ids, the documents' "doc:" ids, and last the
// shell's own ids, compared exactly. Ids nobody handles are ignored. UI thread.
void on_menu_event(ShellApp& app, const std::string& id);

// Makes on_menu_event the handler of the windows' menus. Setup calls it once.
void install_menu_event_handler(ShellApp& app);

}  // namespace qm::shell
