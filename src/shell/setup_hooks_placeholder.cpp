// Start-up steps of parts not built yet: each does nothing and succeeds.
#include "shell/setup_hooks.h"

namespace qm::shell::hooks {

bool start_window_list_thread(App&) {
  return true;
}
void register_menu_handler(App&) {}
std::optional<std::string> build_tray(App&) {
  return std::nullopt;
}
void register_startup_shortcuts(App&) {}
void spawn_update_loop(App&) {}

}  // namespace qm::shell::hooks
