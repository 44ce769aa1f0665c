#pragma once

#include <string>

#include "shell/app.h"
#include "shell/notices.h"

namespace qm::shell {

// Every update notice shows the main window when clicked.
inline void show_update_notice(App& app, const std::string& title, const std::string& body) {
  show_notification(app, title, body, notice_click_show_main());
}

}  // namespace qm::shell
