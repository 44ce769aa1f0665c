#pragma once

#include <string>

#include "services/notices/notices.h"
#include "shell/settings/shell_app.h"
#include "shell/windows/notice_clicks.h"

namespace qm::shell {

// Every update notice shows the main window when clicked.
inline void show_update_notice(ShellApp& app, const std::string& title, const std::string& body) {
  app.notices.show(app, title, body, notice_click_show_main());
}

}  // namespace qm::shell
