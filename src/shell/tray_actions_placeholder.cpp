// Placeholder body until the shell commands provide theirs: this file goes
// away when they are linked in.
#include "shell/tray_actions.h"

namespace qm::shell {

void open_url_external(App&, const util::Url&) {}

}  // namespace qm::shell
