// Placeholder bodies until the shell commands and the updater provide theirs: this file goes
// away when they are linked in.
#include "shell/tray_actions.h"

namespace qm::shell {

void request_zorv_number(App&) {}
void print_focused(App&) {}
void open_url_external(App&, const util::Url&) {}
void check_for_updates(App&, bool) {}
void install_update(App&) {}

}  // namespace qm::shell
