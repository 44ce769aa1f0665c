/*
 * Chooses the window or tab for a link or local file and has the LinkOpener carry it out. Office
 * files go to the documents, with their source tab noted until document_open_settled collects it;
 * other files are written into a tab's entry and then loaded there. Shared state is copied or
 * changed in short locked blocks that end before the opener is called.
 */
#include "browser/navigation/open_links.h"

#include <filesystem>

#include "browser/model/browser.h"
#include "browser/model/labels.h"
#include "browser/omnibox/file_url.h"
#include "docs/api/office_extension.h"
#include "util/utf8.h"

namespace qm::browser {
namespace {

namespace fs = std::filesystem;

// The tab's label names its window, so only that window's tabs are searched. The URL is returned
// as a copy, usable after the lock is gone.
std::optional<std::string> url_of_tab(Browser& browser, const std::string& tab) {
  const auto window = window_label_of_tab(tab);
  if (!window) return std::nullopt;
  auto windows = browser.windows.lock();
  auto w = windows->find(*window);
  if (w == windows->end()) return std::nullopt;
  for (const Tab& t : w->second.tabs) {
    if (t.id == tab) return t.url;
  }
  return std::nullopt;
}

// A tab that showed only a file or a blank page has nothing of its own to keep.
bool shows_only_a_file(Browser& browser, const std::string& tab) {
  const auto url = url_of_tab(browser, tab);
  return url && (url->starts_with("file:") || *url == "about:blank");
}

// The tab a file without a source tab shows in; none when no window can be had.
std::optional<std::string> file_tab(Browser& browser, LinkOpener& opener) {
  auto window = latest_plain_window_label(browser);
  if (!window) {
    opener.create_browser_window("about:blank");
    // Looking again shows whether a window was really made; if not, the file has nowhere to go.
    window = latest_plain_window_label(browser);
    if (!window) return std::nullopt;
  }
  std::optional<std::string> tab;
  {
    auto windows = browser.windows.lock();
    auto w = windows->find(*window);
    // Only a lone blank tab is reused, so a window with other tabs gets a new one and keeps its
    // pages.
    if (w != windows->end() && w->second.tabs.size() == 1 &&
        w->second.tabs.front().url == "about:blank")
      tab = w->second.tabs.front().id;
  }
  if (!tab) tab = opener.create_tab(*window, "about:blank", true);
  if (tab) opener.focus_window(*window);
  return tab;
}

}  // namespace

void open_url_in_browser(Browser& browser, LinkOpener& opener, const std::string& url) {
  if (auto window = latest_plain_window_label(browser)) {
    // The window comes to the front only if the tab was made.
    if (opener.create_tab(*window, url, true)) opener.focus_window(*window);
    return;
  }
  opener.open_browser_window_gated(false, url);
}

void request_open_url(Browser&, LinkOpener& opener, const std::string& url) {
  opener.open_url_in_browser_gated(url);
}

void open_local_file_in_browser(Browser& browser, LinkOpener& opener, const std::string& path,
                                const std::optional<std::string>& source_tab) {
  const fs::path file(path);
  if (docs::is_office_extension(file.extension().string())) {
    // The tab is noted before the documents get the file, so that document_open_settled finds it
    // however soon the answer comes. Several tabs may wait for the same path.
    if (source_tab && shows_only_a_file(browser, *source_tab))
      browser.doc_source_tabs.lock()->emplace(path, *source_tab);
    opener.open_local_file_gated({path});
    return;
  }
  // The path is recorded for this tab before navigate_tab runs, because the record is what lets
  // the tab load the file. A later file in the same tab replaces it.
  const std::optional<std::string> tab = source_tab ? source_tab : file_tab(browser, opener);
  if (!tab) return;
  (*browser.local_file_tabs.lock())[*tab] = path;
  const std::string url = file_url_of_path(file);
  {
    // The entry gets its URL and title ahead of the load, so "/tmp/a.pdf" is listed as "a.pdf"
    // from the start. The block ends the lock before the opener acts. A window that is gone leaves
    // nothing to update.
    auto windows = browser.windows.lock();
    if (const auto window = window_label_of_tab(*tab)) {
      if (auto w = windows->find(*window); w != windows->end()) {
        for (Tab& t : w->second.tabs) {
          if (t.id != *tab) continue;
          t.url = url;
          t.title = util::utf8_valid(file.filename().string());
        }
      }
    }
  }
  opener.navigate_tab(*tab, url);
  if (const auto window = window_label_of_tab(*tab)) opener.push_chrome_state(*window);
}

void document_open_settled(Browser& browser, LinkOpener& opener, const std::string& path,
                           bool shown) {
  // The waiting tabs are moved out under the lock and closed after it. They are erased even when
  // the document failed to show, so a later success for the same path does not close them.
  std::vector<std::string> tabs;
  {
    auto waiting = browser.doc_source_tabs.lock();
    auto [first, last] = waiting->equal_range(path);
    for (auto it = first; it != last; ++it) tabs.push_back(it->second);
    waiting->erase(first, last);
  }
  if (!shown) return;
  // A tab that went on to another page since is the person's again.
  for (const std::string& tab : tabs)
    if (shows_only_a_file(browser, tab)) opener.close_tab(tab);
}

void open_file_target(Browser& browser, LinkOpener& opener, const std::string& path,
                      const std::optional<std::string>& source_tab) {
  if (source_tab) {
    open_local_file_in_browser(browser, opener, path, source_tab);
    return;
  }
  opener.open_local_file_in_browser_gated(path);
}

std::optional<std::string> open_test_tab(Browser& browser, LinkOpener& opener,
                                         const std::string& url, bool is_private) {
  std::optional<std::string> window;
  {
    auto windows = browser.windows.lock();
    // Takes the first match in the container's order, which need not be the newest window.
    for (const auto& [label, w] : *windows) {
      if (w.is_private == is_private) {
        window = label;
        break;
      }
    }
  }
  if (window) return opener.create_tab(*window, url, true);

  opener.open_browser_window_gated(is_private, url);
  auto windows = browser.windows.lock();
  const BrowserWindow* newest = nullptr;
  // The gated call returns no label, so the new window is found by its number: the counter only
  // grows, which makes the highest number the latest. If the gate is still waiting, no window
  // matches and the result is none.
  for (const auto& [label, w] : *windows) {
    if (w.is_private == is_private && (!newest || w.n > newest->n)) newest = &w;
  }
  if (!newest) return std::nullopt;
  // The lock is still held here because newest points into the guarded container.
  return newest->active;
}

}  // namespace qm::browser
