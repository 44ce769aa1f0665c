#pragma once

#include "browser/api/browser_runtime.h"
#include "browser/commands/browser_links.h"
#include "core/app.h"
#include "offline/api/offline_runtime.h"

namespace qm::browser {

// The links whose openers pass the session gate (a window, the browser brought forward, an
// address from elsewhere, an office file); the other members keep what BrowserLinks starts with.
BrowserLinks gated_browser_links(core::App& app, offline::OfflineRuntime& gate,
                                 BrowserRuntime& runtime);

}  // namespace qm::browser
