#pragma once

#include "browser/commands/chrome_op_table.h"

// The chrome ops' handlers, for the table in chrome_op_table.cpp only.
namespace qm::browser::chrome_ops {

using Handler = core::Answer(const ChromeCall& call);

// The active tab's page (chrome_tab_ops.cpp).
Handler back, forward, stop, reload, print, devtools, find, find_clear, focus_tab, zoom, activate,
    close_tab, close_others, view_source;
// The window and its tab strip (chrome_window_ops.cpp).
Handler init, copy, set, site_set, new_window, drag, minimize, fullscreen, layout, overlay, new_tab,
    reopen, open_page, activate_index, pin, move;
// What reaches beyond the window (chrome_site_ops.cpp).
Handler navigate, open_in_docs, bookmark_toggle, perm_answer, shields_info, report, suggest;

}  // namespace qm::browser::chrome_ops
