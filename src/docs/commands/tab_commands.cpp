/*
 * Answers the tab bar's commands. Each one first works out the caller's window from its view label
 * and URL, and returns that error before it reads or changes anything; the actions behind
 * TabBarActions then do the work.
 */
#include "docs/commands/tab_commands.h"

#include "docs/tabs/tab_model.h"

namespace qm::docs {
namespace {

using core::Answer;

util::Result<std::string> caller_window(const core::Caller& caller) {
  return tab_bar_window(caller.webview_label, caller.url);
}

}  // namespace

Answer TabCommands::tabs_state(const core::Caller& caller) {
  const auto window = caller_window(caller);
  if (!window) return Answer::error(window.error());
  return Answer::json(tab_list_json(tab_list(docs_, *window)));
}

Answer TabCommands::tabs_activate(const core::Caller& caller, const std::string& id) {
  const auto window = caller_window(caller);
  if (!window) return Answer::error(window.error());
  actions_.activate_doc_tab(*window, id);  // a tab of another window changes nothing
  return Answer::null();
}

Answer TabCommands::tabs_close(const core::Caller& caller, const std::string& id) {
  const auto window = caller_window(caller);
  if (!window) return Answer::error(window.error());
  bool ours = false;
  {
    // The lock ends with this block, so request_close runs without it. An unknown id, or a tab of
    // another window, leaves `ours` false and still answers null.
    auto open = docs_.open_docs.lock();
    auto it = open->find(id);
    ours = it != open->end() && it->second.tab_window == *window;
  }
  if (ours) actions_.request_close(id);
  return Answer::null();
}

Answer TabCommands::tabs_new(const core::Caller& caller) {
  const auto window = caller_window(caller);
  if (!window) return Answer::error(window.error());
  actions_.new_same_main();
  return Answer::null();
}

}  // namespace qm::docs
