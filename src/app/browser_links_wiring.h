#pragma once

#include "browser/commands/browser_links.h"
#include "browser/desktop_browser_runtime.h"
#include "docs/api/docs_runtime.h"
#include "offline/api/offline_runtime.h"
#include "shell/shell_app.h"

namespace qm::app {

// What the browser's commands reach outside its windows, in the program: the session gate's
// openers, other apps' links (asked about first), local files, the default browser, the
// documents' openers and the service (the session cookie and site reports). Suggestions and
// permission answers are the tab wiring's and are set beside it.
browser::BrowserLinks program_browser_links(shell::ShellApp& app, offline::OfflineRuntime& gate,
                                            browser::DesktopBrowserRuntime& runtime,
                                            docs::DocsRuntime& docs);

}  // namespace qm::app
