/*
 * Checks who is calling, then dispatches the op. Chrome ops are looked up in a table whose row
 * decides the thread, while page ops are matched against the page they come from. Every refusal
 * returns an error answer before the op runs, and the ops receive the window and page worked out
 * from the caller, not from the arguments.
 */
#include "browser/commands/browser_command_bodies.h"

#include "browser/commands/caller_checks.h"
#include "browser/commands/chrome_op_table.h"
#include "browser/commands/chrome_ops.h"
#include "browser/commands/window_privacy.h"
#include "browser/model/labels.h"
#include "browser/pageops/page_op_table.h"
#include "browser/state/browser_state.h"
#include "core/commands/caller_checks.h"

namespace qm::browser {

BrowserCommandBodies::BrowserCommandBodies(BrowserStateHolder& state, platform::EventLoop& loop,
                                           ChromeOps& chrome, PageOps& pages,
                                           UiWaiter::Options wait)
    : state_(state), chrome_(chrome), pages_(pages), waiter_(loop, wait) {}

core::Answer BrowserCommandBodies::browser_chrome(const core::Caller& caller, const std::string& op,
                                                  const std::string& args_json) {
  auto window = check_chrome_caller(caller);
  if (!window) return core::Answer::error(window.error());
  const ChromeOpRow* row = find_chrome_op(op);
  if (!row) return core::Answer::error("unknown op " + op);
  // Worker rows run right here and may block; any other row goes through the waiter to the UI
  // thread.
  if (row->thread == ChromeOpThread::worker) return chrome_.run(*window, op, args_json);
  // The step owns copies of what it needs: it may run after this call has given up on it.
  return waiter_.run([&chrome = chrome_, window = *window, op, args_json] {
    // chrome is captured by reference, so the ChromeOps must outlive even a step whose caller has
    // stopped waiting.
    return chrome.run(window, op, args_json);
  });
}

core::Answer BrowserCommandBodies::browser_page(const core::Caller& caller, const std::string& op,
                                                const std::string& args_json) {
  auto page = check_page_caller(caller);
  if (!page) return core::Answer::error(page.error());
  // A tab that maps to no window is refused, since privacy is decided per window.
  auto window = window_label_of_tab(page->tab);
  if (!window) return core::Answer::error(core::kForbidden);
  const bool is_private = treated_as_private(*state_.browser_state(), *window);
  // The same op can be allowed for one internal page and forbidden for another, so the page name
  // takes part in the check.
  if (!page_op_allowed(op, page->page)) return core::Answer::error(core::kForbidden);
  return pages_.run({page->tab, page->page, *window, is_private, op, args_json});
}

}  // namespace qm::browser
