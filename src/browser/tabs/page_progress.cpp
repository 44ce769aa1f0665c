/*
 * Polls a tab's loading state with a chain of one-shot timers and runs a progress script in its
 * window's chrome view. The tab's entry in ui.progress_tabs lives from the first timer to the last
 * round and keeps a second chain from starting.
 */
#include "browser/tabs/page_progress.h"

#include <nlohmann/json.hpp>

#include "browser/model/browser.h"
#include "browser/model/labels.h"
#include "browser/tabs/tabs.h"
#include "platform/event_loop.h"
#include "platform/window.h"
#include "util/json_text.h"

namespace qm::browser {

namespace {

void progress_round(BrowserUi& ui, const std::string& tab, int round) {
  const bool loading = tab_loading(ui.browser, tab);
  if (auto window = window_label_of_tab(tab)) {
    if (auto chrome = chrome_label(*window)) {
      if (platform::WebView* view = ui.app.platform.windows.web_view(*chrome)) {
        view->eval(page_progress_script(tab, loading));
      }
    }
  }
  // Rounds count from 0, so the last is 1199, at about 50 + 1199 * 150 = 179900 ms.
  if (!loading || round + 1 >= kProgressRounds) {
    ui.progress_tabs.erase(tab);
    return;
  }
  ui.progress_tabs[tab] = ui.app.platform.loop.add_timer(
      kProgressNextMs, false, [&ui, tab, round] { progress_round(ui, tab, round + 1); });
}

}  // namespace

std::string page_progress_script(const std::string& tab, bool loading) {
  // The JSON text quotes and escapes the tab id into a JavaScript string literal.
  return "window.__B&&window.__B.progress(" + util::json_text(nlohmann::json(tab)) + "," +
         (loading ? "0.5" : "1") + ")";
}

void track_page_progress(BrowserUi& ui, const std::string& tab) {
  if (ui.progress_tabs.contains(tab)) return;
  ui.progress_tabs[tab] = ui.app.platform.loop.add_timer(
      kProgressFirstMs, false, [&ui, tab] { progress_round(ui, tab, 0); });
}

}  // namespace qm::browser
