#pragma once

#include <string>

#include "browser/state/browser_ui.h"
#include "platform/geometry.h"

namespace qm::browser {

// The web view of a new tab: the Safari user agent, the tab scripts for the site of `url`, and
// the window's private session when the window is private.
platform::WebViewOptions tab_view_options(Browser& browser, const std::string& label,
                                          const std::string& url, const std::string& window,
                                          bool is_private, platform::Rect bounds);

// Binds the view's events to the tab: the title to on_tab_title_changed, the others to the
// tab event sink of `ui`. Each document's response
// also sets the page scripts for its site, so that a site's fingerprinting switch holds from its
// next load.
void install_tab_handlers(BrowserUi& ui, platform::WebView& view, const std::string& label);

}  // namespace qm::browser
