/*
 * Opens, activates, closes and reopens tabs, keeping the window records in browser.windows in step
 * with the native web views. A tab is a record in its window and a view with the same label, and
 * the label also leads to the window, so functions given only a tab start from it. Records change
 * under the windows lock, which is released before views, layout or the chrome are touched;
 * whatever is needed later is copied out first. Closing a tab saves its address and place in
 * closed_tabs, from which reopen_closed_tab feeds create_tab.
 */
#include "browser/tabs/tabs.h"

#include <algorithm>
#include <variant>

#include "browser/model/browser.h"
#include "browser/model/labels.h"
#include "browser/omnibox/file_url_path.h"
#include "browser/omnibox/resolve_input.h"
#include "browser/pages/internal_pages.h"
#include "browser/tabs/background_loads.h"
#include "browser/tabs/tab_view.h"
#include "browser/windows/layout.h"
#include "browser/windows/window_title.h"
#include "platform/window.h"
#include "util/utf8.h"

namespace qm::browser {

namespace {

void push_chrome_state(BrowserUi& ui, const std::string& window) {
  ui.browser.env.host.push_chrome_state(ui.browser, window);
}

// The address a tab opens for typed text: refused and other-app text load nothing.
std::string tab_address(Browser& browser, const std::optional<std::string>& text) {
  if (!text) return internal_page_address("newtab");
  // An internal page keeps its query: the source page carries the address it shows there,
  // which typed input (the plain page address) would drop.
  if (auto url = util::Url::parse(*text); url && internal_page_of_url(*url)) return url->href();
  // Copied out, so that the settings lock is already released when resolve_input runs.
  const std::string search = browser.settings.lock()->search;
  const InputTarget target = resolve_input(*text, search);
  if (const auto* open = std::get_if<InputTarget::Open>(&target.value)) return open->url;
  return "about:blank";
}

// Runs `f` on the tab's record under the windows lock; false when there is no such tab.
template <typename F>
bool with_tab(Browser& browser, const std::string& tab, F f) {
  const auto window = window_label_of_tab(tab);
  if (!window) return false;
  auto windows = browser.windows.lock();
  auto it = windows->find(*window);
  if (it == windows->end()) return false;
  for (Tab& t : it->second.tabs) {
    if (t.id == tab) {
      // `f` runs with the windows lock held, so callers only copy values out or set fields in it
      // and do their pushes and other locking afterwards.
      f(t, it->second);
      return true;
    }
  }
  return false;
}

}  // namespace

// Gives the new tab's label, or nothing when the window is gone, the address does not parse or the
// view cannot be made. The record goes in before the view is made, because install_tab_handlers
// attaches the shields, which look up the tab's URL in that record; if the view fails, the record
// is taken out again.
std::optional<std::string> create_tab(BrowserUi& ui, const std::string& window,
                                      const std::optional<std::string>& text, bool activate,
                                      TabPlace place, bool behind_front) {
  std::uint32_t n = 0;
  bool is_private = false;
  std::size_t count = 0;
  {
    auto windows = ui.browser.windows.lock();
    auto it = windows->find(window);
    if (it == windows->end()) return std::nullopt;
    n = it->second.n;
    is_private = it->second.is_private;
    count = it->second.tabs.size();
  }
  const std::string label = tab_label(n, new_label_number(ui.browser));
  const std::string address = tab_address(ui.browser, text);
  const auto url = util::Url::parse(address);
  if (!url) return std::nullopt;
  // Entered before the view is made, since an internal page's address goes to the view with its
  // options.
  if (internal_page_of_url(*url)) ui.browser.internal_page_tabs.lock()->insert(label);

  platform::Window* native = ui.app.platform.windows.window(window);
  if (!native) return std::nullopt;
  const platform::Size content = layout_content_size(native->content_size());
  // Stands in only when the window's record has gone since the first look; the insertion below
  // looks again and gives up if it is still missing.
  double bar = 84.0;
  {
    auto windows = ui.browser.windows.lock();
    if (auto it = windows->find(window); it != windows->end()) bar = it->second.bar_height;
  }
  platform::WebViewOptions options = tab_view_options(
      ui.browser, label, url->href(), window, is_private, browser_layout(content, bar, false).tab);
  // A page from outside waits for the filters it had last time; the app's own pages need none.
  const bool outside = is_outside_page(*url);
  // The view then starts with no address, which is how the delayed load below recognises that
  // nothing else has navigated it.
  if (outside) options.url.clear();

  std::optional<std::string> previous_active;
  {
    auto windows = ui.browser.windows.lock();
    auto it = windows->find(window);
    if (it == windows->end()) return std::nullopt;
    BrowserWindow& record = it->second;
    Tab tab;
    tab.id = label;
    tab.url = url->href();
    // A wanted place is capped by the tab count read at the start and by the present one, as
    // inserting past the end is not allowed. Index 5 in a window with 3 tabs gives min(5, 3, 3) =
    // 3, the end of the row.
    const std::size_t at =
        place.at_index ? std::min({place.index, count, record.tabs.size()}) : record.tabs.size();
    record.tabs.insert(record.tabs.begin() + static_cast<std::ptrdiff_t>(at), std::move(tab));
    previous_active = record.active;
    // Even a tab opened in the background becomes active when the window has no active tab.
    if (activate || !record.active) record.active = label;
  }

  platform::WebView* view = native->add_web_view(options);
  if (!view) {
    *ui.err << "[browser] tab: the web view cannot be made\n";
    auto windows = ui.browser.windows.lock();
    if (auto it = windows->find(window); it != windows->end()) {
      std::erase_if(it->second.tabs, [&](const Tab& t) { return t.id == label; });
      // The active tab must stay one of the window's: the one before this attempt.
      if (it->second.active == label) it->second.active = previous_active;
    }
    return std::nullopt;
  }
  install_tab_handlers(ui, *view, label);
  if (outside) {
    // Holds the label and address rather than the view pointer, which could dangle by the time the
    // filters are ready.
    auto load = [&ui, label, href = url->href()] {
      ui.shields->when_filters_ready([&ui, label, href] {
        platform::WebView* v = ui.app.platform.windows.web_view(label);
        // Moved on meanwhile (a navigation of its own, a close): nothing to start.
        if (v && v->url().empty()) v->navigate(href);
      });
    };
    // A held load starts when the tab is activated, through start_held_load, or when the window's
    // page in front finishes, through release_background_loads.
    if (behind_front && !activate) {
      hold_background_load(ui, window, label, std::move(load));
    } else {
      load();
    }
  }

  if (!is_private) ui.outside.share_session_cookie(label);
  // Raised again now that a view has been added, so that the chrome stays above the tab's page.
  if (auto chrome = chrome_label(window)) native->raise_web_view(*chrome);
  layout_browser_window(ui, window);
  push_chrome_state(ui, window);

  if (activate) {
    // Its page may never name itself: the window shows the tab's address meanwhile.
    update_window_title(ui.browser, ui.app.platform.windows, window);
    // On the new tab page the focus goes to the chrome view instead of the page, and the script
    // then moves it on to the omnibox.
    if (address != internal_page_address("newtab")) {
      view->focus();
    } else if (auto chrome = chrome_label(window)) {
      if (platform::WebView* chrome_view = native->web_view(*chrome)) {
        chrome_view->focus();
        chrome_view->eval(kFocusOmniboxScript);
      }
    }
  }
  return label;
}

bool is_outside_page(const util::Url& url) {
  // Other schemes, such as file or about, count as not outside: create_tab leaves their address in
  // the view's options, and they do not wait for the filters.
  return url.scheme() == "http" || url.scheme() == "https";
}

void activate_tab(BrowserUi& ui, const std::string& window, const std::string& tab) {
  {
    auto windows = ui.browser.windows.lock();
    auto it = windows->find(window);
    if (it == windows->end()) return;
    auto& tabs = it->second.tabs;
    // Without this check a stale label could become the active tab of a window that no longer has
    // it.
    if (std::none_of(tabs.begin(), tabs.end(), [&](const Tab& t) { return t.id == tab; })) return;
    it->second.active = tab;
  }
  // A tab opened behind the front one may still have its load held, and once shown it must not
  // wait any longer.
  start_held_load(ui, window, tab);
  layout_browser_window(ui, window);
  push_chrome_state(ui, window);
  update_window_title(ui.browser, ui.app.platform.windows, window);
  if (platform::WebView* view = ui.app.platform.windows.web_view(tab)) view->focus();
}

void close_tab(BrowserUi& ui, const std::string& window, const std::string& tab) {
  std::optional<ClosedTab> entry;
  std::optional<std::string> active;
  std::size_t remaining = 0;
  {
    auto windows = ui.browser.windows.lock();
    auto it = windows->find(window);
    if (it == windows->end()) return;
    BrowserWindow& record = it->second;
    auto found = std::find_if(record.tabs.begin(), record.tabs.end(),
                              [&](const Tab& t) { return t.id == tab; });
    if (found == record.tabs.end()) return;
    const auto i = static_cast<std::size_t>(found - record.tabs.begin());
    // Copied before the erase, which invalidates `found`. Tabs of private windows and tabs without
    // an address leave no entry, so they cannot be reopened.
    if (!record.is_private && !found->url.empty()) entry = ClosedTab{window, found->url, i};
    record.tabs.erase(found);
    if (record.active == tab) {
      // After the erase, index i holds the right-hand neighbour, which is preferred. With tabs A,
      // B and C, closing the active B (i = 1) activates C; closing the active C (i = 2) finds
      // nothing at 2 and activates B.
      if (i < record.tabs.size()) {
        record.active = record.tabs[i].id;
      } else if (i > 0) {
        record.active = record.tabs[i - 1].id;
      } else {
        record.active.reset();
      }
    }
    active = record.active;
    remaining = record.tabs.size();
  }
  if (entry) {
    auto closed = ui.browser.closed_tabs.lock();
    closed->push_back(std::move(*entry));
    // New entries go to the back, so the oldest ones at the front are dropped until
    // kClosedTabLimit remain.
    if (closed->size() > kClosedTabLimit) {
      closed->erase(closed->begin(), closed->begin() + static_cast<std::ptrdiff_t>(
                                                           closed->size() - kClosedTabLimit));
    }
  }
  platform::Window* native = ui.app.platform.windows.window(window);
  if (native) native->remove_web_view(tab);
  ui.shields->tab_closed(tab);
  if (remaining > 0) {
    if (active) {
      // Runs even if the closed tab was in the background: the active tab stays the same, but
      // layout, chrome, title and focus are brought up to date.
      activate_tab(ui, window, *active);
    } else {
      push_chrome_state(ui, window);
    }
  } else if (native) {
    // Closing the last tab closes its window.
    native->close();
  }
}

void reopen_closed_tab(BrowserUi& ui, const std::string& window) {
  std::optional<ClosedTab> entry;
  {
    auto closed = ui.browser.closed_tabs.lock();
    if (closed->empty()) return;
    // Searches from the newest entry back for one of this window, else takes the newest of any
    // window. With entries from windows A, B, A, B, a call for A picks the third and a call for C
    // the fourth. std::prev(own.base()) turns the reverse iterator into the forward one that erase
    // needs, pointing at the same entry.
    auto own = std::find_if(closed->rbegin(), closed->rend(),
                            [&](const ClosedTab& c) { return c.window == window; });
    auto pick = own != closed->rend() ? std::prev(own.base()) : std::prev(closed->end());
    entry = *pick;
    closed->erase(pick);
  }
  // Called after the closed_tabs lock is released; the saved index is capped in create_tab if the
  // window has fewer tabs now.
  create_tab(ui, window, entry->url, true, TabPlace{true, entry->index});
}

std::optional<std::string> active_tab(Browser& browser, const std::string& window,
                                      const std::optional<std::string>& requested) {
  std::optional<std::string> tab = requested;
  if (!tab) {
    auto windows = browser.windows.lock();
    auto it = windows->find(window);
    if (it == windows->end()) return std::nullopt;
    tab = it->second.active;
  }
  // Membership is judged by the label alone, for a requested tab as well, so the result need not
  // still have a record.
  if (!tab || window_label_of_tab(*tab) != window) return std::nullopt;
  return tab;
}

// No value means there is no such tab, which differs from a tab whose address is empty.
std::optional<std::string> tab_url(Browser& browser, const std::string& tab) {
  std::optional<std::string> out;
  with_tab(browser, tab, [&](const Tab& t, const BrowserWindow&) { out = t.url; });
  return out;
}

std::vector<std::string> all_tab_labels(Browser& browser) {
  std::vector<std::string> out;
  auto windows = browser.windows.lock();
  for (const auto& [label, record] : *windows) {
    for (const Tab& t : record.tabs) out.push_back(t.id);
  }
  return out;
}

void start_tab_navigation(Browser& browser, const std::string& tab, const std::string& url) {
  with_tab(browser, tab, [&](Tab& t, const BrowserWindow&) {
    // The policy compares the next load with the tab's URL, which is this address from here
    // on: a new address resets the blocked counts now.
    if (t.url != url) {
      t.ads = 0;
      t.trackers = 0;
    }
    t.url = url;
    // Cleared even when the address is unchanged; on_tab_title_changed fills it in once the view
    // reports a title.
    t.title.clear();
    t.loading = true;
  });
}

// An unknown tab reads as not loading.
bool tab_loading(Browser& browser, const std::string& tab) {
  bool loading = false;
  with_tab(browser, tab, [&](const Tab& t, const BrowserWindow&) { loading = t.loading; });
  return loading;
}

void clear_tab_prompt(Browser& browser, const std::string& tab) {
  with_tab(browser, tab, [](Tab& t, const BrowserWindow&) { t.prompt.reset(); });
}

void eval_in_tab(BrowserUi& ui, const std::string& tab, const std::string& script) {
  if (platform::WebView* view = ui.app.platform.windows.web_view(tab)) view->eval(script);
}

void refresh_tab_window(BrowserUi& ui, const std::string& tab) {
  const auto window = window_label_of_tab(tab);
  if (!window) return;
  push_chrome_state(ui, *window);
  update_window_title(ui.browser, ui.app.platform.windows, *window);
}

void activate_tab_by_label(BrowserUi& ui, const std::string& tab) {
  if (auto window = window_label_of_tab(tab)) activate_tab(ui, *window, tab);
}

void close_tab_by_label(BrowserUi& ui, const std::string& tab) {
  if (auto window = window_label_of_tab(tab)) close_tab(ui, *window, tab);
}

void close_tab_unless_last(BrowserUi& ui, const std::string& tab) {
  std::size_t count = 0;
  // close_tab would close the whole window with its last tab, so a tab that is alone, or has no
  // record, is left as it is.
  if (!with_tab(ui.browser, tab,
                [&](const Tab&, const BrowserWindow& w) { count = w.tabs.size(); }) ||
      count < 2) {
    return;
  }
  close_tab_by_label(ui, tab);
}

void on_tab_title_changed(BrowserUi& ui, const std::string& tab, const std::string& title) {
  std::string url;
  bool is_private = true;
  // The address and privacy are copied out under the windows lock, so that the history lock below
  // is taken only after that one is released.
  const bool found = with_tab(ui.browser, tab, [&](Tab& t, const BrowserWindow& w) {
    t.title = title;
    // The engine names a local file without a title of its own by nothing: keep its file name.
    if (title.empty()) {
      // For example, an empty title on a tab showing /tmp/a.txt becomes "a.txt".
      if (const auto path = path_of_file_url(t.url); path && !path->filename().empty())
        t.title = util::utf8_valid(path->filename().string());
    }
    url = t.url;
    is_private = w.is_private;
  });
  // The prefix covers both http and https; titles from private windows never reach the history.
  if (found && !is_private && url.starts_with("http")) {
    auto history = ui.browser.history.lock();
    // Only the latest visit to this address takes the new title; earlier visits keep theirs.
    auto visit = std::find_if(history->rbegin(), history->rend(),
                              [&](const Visit& v) { return v.url == url; });
    if (visit != history->rend()) {
      visit->title = title;
      ui.browser.history_dirty = true;
    }
  }
  refresh_tab_window(ui, tab);
}

}  // namespace qm::browser
