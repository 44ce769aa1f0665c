/*
 * Works out a window's native title and sets it. update_window_title asks window_title for the
 * text; that finds the active tab under the windows lock and has tab_title_label name it,
 * translating the label of an internal page.
 */
#include "browser/windows/window_title.h"

#include <string_view>

#include "browser/model/browser.h"
#include "browser/pages/internal_pages.h"
#include "browser/windows/window_translations.h"
#include "platform/window.h"
#include "util/url.h"

namespace qm::browser {

namespace {

// Several bytes in UTF-8, so trimming goes by this view's size, not by one char: "Settings…"
// becomes "Settings".
constexpr std::string_view kEllipsis = "…";

// The English label of an internal page in titles and menus.
std::string_view page_label(std::string_view page) {
  if (page == "newtab") return "New Tab";
  if (page == "history") return "History";
  if (page == "settings") return "Settings…";
  if (page == "bookmarks") return "Bookmarks";
  if (page == "downloads") return "Downloads";
  return kBrowserTitle;  // the source page
}

std::optional<std::string_view> internal_page(const std::string& url) {
  const auto parsed = util::Url::parse(url);
  if (!parsed) return std::nullopt;
  return internal_page_of_url(*parsed);
}

std::string tab_title_label(Browser& b, const Tab& tab) {
  if (const auto page = internal_page(tab.url)) {
    // The temporary settings lock lives until the end of this statement, so the language stays
    // locked while translate_label reads it.
    std::string label = translate_label(b.settings.lock()->language, page_label(*page));
    while (label.ends_with(kEllipsis)) label.resize(label.size() - kEllipsis.size());
    return label;
  }
  return tab.title.empty() ? tab.url : tab.title;
}

}  // namespace

std::optional<std::string> window_title(Browser& b, const std::string& window_label) {
  auto windows = b.windows.lock();
  auto it = windows->find(window_label);
  if (it == windows->end()) return std::nullopt;
  const BrowserWindow& w = it->second;
  // Decided before any tab is read, so a private window's title never shows a page title or URL.
  if (w.is_private) return std::string(kPrivateBrowserTitle);
  std::string label;
  if (w.active) {
    for (const Tab& t : w.tabs) {
      if (t.id == *w.active) {
        label = tab_title_label(b, t);
        break;
      }
    }
  }
  // Also reached when the active id names no tab, or the tab has neither title nor URL.
  if (label.empty()) return std::string(kBrowserTitle);
  return label + " — " + kBrowserTitle;
}

void update_window_title(Browser& b, platform::WindowManager& windows,
                         const std::string& window_label) {
  const auto title = window_title(b, window_label);
  if (!title) return;
  if (platform::Window* window = windows.window(window_label)) window->set_title(*title);
}

}  // namespace qm::browser
