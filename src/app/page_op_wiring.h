#pragma once

#include <functional>

#include "browser/browser_ui.h"
#include "browser/pageops/page_op_context.h"
#include "shell/shell_app.h"

namespace qm::app {

// What the internal pages' operations do through the program: UI steps, tabs, dialogs, the
// website data stores and the system opener. `ui` answers the browser's windows and tabs.
browser::PageOpActions page_op_actions(shell::ShellApp& app,
                                       std::function<browser::BrowserUi&()> ui);

}  // namespace qm::app
