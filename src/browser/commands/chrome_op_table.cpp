/*
 * Holds the chrome operations as one constant table and the two ways to read it: the whole list,
 * or a single row by name. A caller looks a row up, runs its handler with a ChromeCall and then
 * acts on the row's push flag. Handlers that work on a tab call ChromeCall::tab() first, which
 * settles the target from the call's arguments or the window's record and refuses a tab of another
 * window.
 */
#include "browser/commands/chrome_op_table.h"

#include <algorithm>

#include "browser/commands/chrome_op_handlers.h"
#include "browser/model/browser.h"
#include "browser/model/labels.h"
#include "browser/model/op_args.h"

namespace qm::browser {
namespace {

using namespace chrome_ops;

constexpr ChromeOpThread ui = ChromeOpThread::ui;
constexpr ChromeOpThread worker = ChromeOpThread::worker;

// Lookup takes the first match from the top, so a name must appear once. Of the rows with false,
// navigate and perm_answer push the state themselves on some of their paths.
constexpr ChromeOpRow kRows[] = {
    {"init", ui, false, init},
    {"copy", ui, true, copy},
    {"set", ui, true, set},
    {"site_set", ui, true, site_set},
    {"new_window", ui, true, new_window},
    // The active tab's page, or the tab `id` names.
    {"back", ui, true, back},
    {"forward", ui, true, forward},
    {"stop", ui, true, stop},
    {"reload", ui, true, reload},
    {"print", ui, true, print},
    {"devtools", ui, true, devtools},
    {"find", ui, true, find},
    {"find_clear", ui, true, find_clear},
    // The keyboard back to the page, from a field of the chrome left with Escape.
    {"focus_tab", ui, false, focus_tab},
    {"zoom", ui, true, zoom},
    {"activate", ui, true, activate},
    {"close_tab", ui, true, close_tab},
    {"close_others", ui, true, close_others},
    {"view_source", ui, true, view_source},
    // The window.
    {"drag", ui, true, drag},
    {"minimize", ui, true, minimize},
    {"fullscreen", ui, true, fullscreen},
    {"layout", ui, true, layout},
    {"overlay", ui, true, overlay},
    // The tab strip.
    {"new_tab", ui, true, new_tab},
    {"reopen", ui, true, reopen},
    {"open_page", ui, true, open_page},
    {"activate_index", ui, true, activate_index},
    {"pin", ui, true, pin},
    {"move", ui, true, move},
    // Beyond the window.
    {"navigate", ui, false, navigate},
    {"open_in_docs", ui, true, open_in_docs},
    {"bookmark_toggle", ui, true, bookmark_toggle},
    {"perm_answer", ui, false, perm_answer},
    {"shields_info", ui, false, shields_info},
    {"report", ui, true, report},
    {"suggest", worker, false, suggest},
};

}  // namespace

std::span<const ChromeOpRow> chrome_op_rows() {
  return kRows;
}

const ChromeOpRow* find_chrome_op(std::string_view name) {
  auto row = std::find_if(std::begin(kRows), std::end(kRows),
                          [&](const ChromeOpRow& r) { return r.name == name; });
  // The row lives in static storage, so the pointer stays valid after the call.
  return row == std::end(kRows) ? nullptr : row;
}

std::optional<std::string> ChromeCall::tab() const {
  std::optional<std::string> tab = args.optional_text("id");
  if (!tab) {
    // The lock is held only inside this block, and the active tab's id is copied out before it is
    // released.
    auto windows = browser.windows.lock();
    auto it = windows->find(window);
    if (it != windows->end()) tab = it->second.active;
  }
  // Checked for a given id and for the active tab alike. A given id is not looked up in the strip
  // here, so a handler may still receive the id of a tab that is gone.
  if (!tab || window_label_of_tab(*tab) != window) return std::nullopt;
  return tab;
}

}  // namespace qm::browser
