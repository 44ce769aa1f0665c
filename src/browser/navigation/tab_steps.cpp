#include "browser/navigation/tab_steps.h"

#include <algorithm>
#include <utility>

namespace qm::browser::tab_steps {

std::optional<bool> window_private(Browser& browser, const std::string& tab) {
  std::optional<bool> out;
  with_tab(browser, tab, [&](BrowserWindow& w, Tab&) { out = w.is_private; });
  return out;
}

std::optional<std::size_t> note_upgrade_attempt(Browser& browser, const std::string& tab,
                                                const std::string& site,
                                                std::chrono::steady_clock::time_point now) {
  std::optional<std::size_t> earlier;
  with_tab(browser, tab, [&](BrowserWindow&, Tab& t) {
    std::erase_if(t.upgrade_attempts,
                  [&](const UpgradeAttempt& a) { return now - a.at >= kUpgradeWindow; });
    earlier = static_cast<std::size_t>(
        std::count_if(t.upgrade_attempts.begin(), t.upgrade_attempts.end(),
                      [&](const UpgradeAttempt& a) { return a.host == site; }));
    t.upgrade_attempts.push_back({site, now});
  });
  return earlier;
}

void reset_for_navigation(Browser& browser, const std::string& tab, const std::string& url) {
  with_tab(browser, tab, [&](BrowserWindow&, Tab& t) {
    t.prompt.reset();
    if (t.url != url) {
      t.ads = 0;
      t.trackers = 0;
    }
  });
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
