/*
 * Each helper is a single with_tab call, so the tab is read or changed under the windows lock and
 * no reference to it outlives the call.
 */
#include "browser/navigation/tab_steps.h"

#include <utility>

namespace qm::browser::tab_steps {

std::optional<bool> window_private(Browser& browser, const std::string& tab) {
  // Stays empty when no tab matches, which keeps a missing tab distinct from a normal window's
  // false.
  std::optional<bool> out;
  with_tab(browser, tab, [&](BrowserWindow& w, Tab&) { out = w.is_private; });
  return out;
}

void set_prompt(Browser& browser, const std::string& tab, TabPrompt prompt) {
  with_tab(browser, tab, [&](BrowserWindow&, Tab& t) { t.prompt = std::move(prompt); });
}

void set_loading(Browser& browser, const std::string& tab, bool value) {
  with_tab(browser, tab, [&](BrowserWindow&, Tab& t) { t.loading = value; });
}

bool loading(Browser& browser, const std::string& tab) {
  bool out = false;
  with_tab(browser, tab, [&](BrowserWindow&, Tab& t) { out = t.loading; });
  return out;
}

}  // namespace qm::browser::tab_steps
