#pragma once

#include "browser/api/browser_shell_actions.h"
#include "browser/commands/browser_links.h"
#include "browser/desktop_browser_runtime.h"
#include "core/app.h"
#include "docs/api/docs_runtime.h"
#include "offline/api/offline_runtime.h"

namespace qm::browser {

// What the browser's commands reach outside its windows, in the program: the session gate's
// openers, other apps' links (asked about first), local files, the default browser, the
// documents' openers and the service (the session cookie and site reports). Suggestions and
// permission answers are the tab wiring's and are set beside it.
BrowserLinks program_links(core::App& app, offline::OfflineRuntime& gate,
                           DesktopBrowserRuntime& runtime, docs::DocsRuntime& docs,
                           BrowserShellActions& shell);

}  // namespace qm::browser
