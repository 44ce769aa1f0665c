#pragma once

// A tab page's request for a new window (window.open, target=_blank). The engine makes the new
// view before it tells the size the page asked for, so the view starts in a hidden window
// "bpopup-N"; once the size is known the window is shown as the pop-up, or dropped and the page
// opens as a tab right after its opener. Schemes other than http, https and about, and openers
// that are no tab, get no window, nor does a request no click or key of the person led to.
// UI thread.

#include <functional>
#include <optional>
#include <string>

#include "browser/state/browser_ui.h"
#include "platform/web_view.h"

namespace qm::browser {

// Puts the handlers on a new pop-up view (its navigation policy, its downloads); `is_private`:
// the opener's window is private.
using EquipPopup = std::function<void(platform::WebView& view, bool is_private)>;

std::optional<platform::NewWindowTarget> tab_new_window(BrowserUi& ui, const std::string& tab,
                                                        const platform::NewWindowRequest& request,
                                                        EquipPopup equip);

}  // namespace qm::browser
