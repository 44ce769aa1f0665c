/*
 * Decides whether a language code is a real change and, if so, carries it through in order:
 * settings record, saved file, chromes, then tabs on internal pages. The record must change first,
 * because the later steps read the language from it.
 */
#include "browser/windows/chrome_language.h"

#include <array>
#include <string>
#include <vector>

#include "browser/model/browser.h"
#include "browser/pages/internal_pages.h"
#include "browser/storage/browser_files.h"
#include "browser/windows/chrome_state.h"
#include "util/url.h"

namespace qm::browser {

namespace {

constexpr std::array<std::string_view, 3> kLanguages = {"en", "ne", "hi"};

bool shows_internal_page(const std::string& url) {
  const auto parsed = util::Url::parse(url);
  return parsed && internal_page_of_url(*parsed).has_value();
}

}  // namespace

bool is_language_switch(std::string_view current, std::string_view code) {
  if (code == current) return false;
  for (std::string_view known : kLanguages) {
    if (code == known) return true;
  }
  return false;
}

bool apply_browser_language(Browser& b, std::string_view code, std::uint64_t stamp_ms) {
  {
    // Check and write share one lock, so two switches cannot interleave. It ends before the save
    // and the pushes, as building a chrome snapshot takes the settings lock again.
    auto settings = b.settings.lock();
    if (!is_language_switch(settings->language, code)) return false;
    settings->language = std::string(code);
    settings->lang_set_ms = stamp_ms;
  }
  save_settings(b);
  push_all_chrome_states(b);
  std::vector<std::string> internal_tabs;
  {
    // Only ids are gathered under the lock; the reloads run after its release.
    auto windows = b.windows.lock();
    for (const auto& [label, w] : *windows) {
      for (const Tab& t : w.tabs) {
        if (shows_internal_page(t.url)) internal_tabs.push_back(t.id);
      }
    }
  }
  for (const std::string& tab : internal_tabs) b.env.host.reload_tab(b, tab);
  return true;
}

}  // namespace qm::browser
