#pragma once

#include <optional>
#include <string>

#include "browser/model/browser.h"
#include "browser/model/labels.h"

// The small changes the navigation policy and the tab events make to one tab record, each
// under the windows lock for one step. A label that names no tab changes nothing.
namespace qm::browser::tab_steps {

// Runs fn(window, tab) under the windows lock; false when no tab has the label.
template <typename F>
bool with_tab(Browser& browser, const std::string& tab, F&& fn) {
  const auto window = window_label_of_tab(tab);
  if (!window) return false;
  auto windows = browser.windows.lock();
  auto w = windows->find(*window);
  if (w == windows->end()) return false;
  for (Tab& t : w->second.tabs) {
    if (t.id == tab) {
      fn(w->second, t);
      return true;
    }
  }
  return false;
}

// The private flag of the tab's window; none when the tab is gone.
std::optional<bool> window_private(Browser& browser, const std::string& tab);

void set_prompt(Browser& browser, const std::string& tab, TabPrompt prompt);
void set_loading(Browser& browser, const std::string& tab, bool loading);
// False when the tab is gone.
bool loading(Browser& browser, const std::string& tab);

}  // namespace qm::browser::tab_steps
