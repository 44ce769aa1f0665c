/*
 * Keeps the tab order and the active tab of each tabbed window, and turns them into what the tab
 * bar and the window title show. The functions given a Docs take its locks themselves, so a caller
 * must hold none of them. tab_list joins the order with the open documents' names, and its result
 * feeds both the bar's script and the title. Views and windows are left to the caller.
 */
#include "docs/tabs/tab_model.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "config/origin.h"
#include "docs/state/doc_title.h"
#include "docs/state/shown_name.h"
#include "util/json_text.h"

namespace qm::docs {

TabClose remove_tab(TabWindow& window, const std::string& label) {
  TabClose out;
  auto& docs = window.docs;
  const auto it = std::find(docs.begin(), docs.end(), label);
  out.was_tab = it != docs.end();
  // The place is taken before the removal shifts the order. With a, b, c and b active, closing b
  // gives place 1, now c; closing an active c gives place 2, past the end, so b is shown.
  const std::size_t place = out.was_tab ? static_cast<std::size_t>(it - docs.begin()) : 0;
  remove_label(docs, label);
  if (window.active == label) {
    if (docs.empty()) {
      window.active.reset();
    } else {
      window.active = place < docs.size() ? docs[place] : docs.back();
    }
  }
  out.window_empty = docs.empty();
  out.activate = window.active;
  return out;
}

TabClose close_tab_of(Docs& docs, const std::string& tab_window, const std::string& label) {
  auto windows = docs.tab_windows.lock();
  auto it = windows->find(tab_window);
  // An unknown window is reported as empty, so the caller treats it as one to close.
  if (it == windows->end()) return {.was_tab = false, .window_empty = true, .activate = {}};
  TabClose out = remove_tab(it->second, label);
  if (out.window_empty) windows->erase(it);
  return out;
}

void append_tab(Docs& docs, const std::string& tab_window, const std::string& label) {
  auto windows = docs.tab_windows.lock();
  TabWindow& w = (*windows)[tab_window];
  // Removing the label first turns a repeated append into a move to the end, so no tab is listed
  // twice. The active tab stays as it was until set_active_tab is called.
  remove_label(w.docs, label);
  w.docs.push_back(label);
}

std::optional<std::vector<std::string>> set_active_tab(Docs& docs, const std::string& tab_window,
                                                       const std::string& label) {
  auto windows = docs.tab_windows.lock();
  auto it = windows->find(tab_window);
  if (it == windows->end()) return std::nullopt;
  TabWindow& w = it->second;
  // The active label is changed only to one in the order.
  if (std::find(w.docs.begin(), w.docs.end(), label) == w.docs.end()) return std::nullopt;
  w.active = label;
  return w.docs;
}

std::vector<DocTab> tab_list(Docs& docs, const std::string& tab_window) {
  // The window is copied so that the tab_windows lock is released before open_docs is locked;
  // holding both would abort the process.
  std::optional<TabWindow> window;
  {
    auto windows = docs.tab_windows.lock();
    if (auto it = windows->find(tab_window); it != windows->end()) window = it->second;
  }
  std::vector<DocTab> out;
  if (!window) return out;
  auto open = docs.open_docs.lock();
  for (const std::string& label : window->docs) {
    auto it = open->find(label);
    if (it == open->end()) continue;
    out.push_back({label, shown_name(it->second.name), open_doc_is_dirty(it->second),
                   window->active == label});
  }
  return out;
}

std::string tab_list_json(const std::vector<DocTab>& tabs) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const DocTab& t : tabs) {
    list.push_back({{"id", t.id}, {"title", t.title}, {"dirty", t.dirty}, {"active", t.active}});
  }
  // Names are lossy UTF-8 from the page; a name that is no text must not stop the drawing.
  try {
    return util::json_text(list);
  } catch (const nlohmann::json::exception&) {
    return "[]";
  }
}

std::string tab_bar_render_call(const std::vector<DocTab>& tabs) {
  // The && guard makes the script do nothing while the page has not defined its tabs object.
  return "window.__QM_TABS__&&window.__QM_TABS__.render(" + tab_list_json(tabs) + ");";
}

std::optional<std::string> tab_window_title(const std::vector<DocTab>& tabs) {
  for (const DocTab& t : tabs) {
    if (t.active) return (t.dirty ? "*" : "") + t.title + kTitleSeparator + kDocsProduct;
  }
  return std::nullopt;
}

util::Result<std::string> tab_bar_window(std::string_view webview_label,
                                         const std::optional<std::string>& page_url) {
  constexpr std::string_view kBar = kDocTabBarPrefix;
  // A view without a known page address is refused just like one with a foreign label.
  if (!webview_label.starts_with(kBar) || !page_url) return util::fail("forbidden");
  const auto url = util::Url::parse(*page_url);
  if (!url || !config::is_app_page(*url)) return util::fail("forbidden");
  return std::string(kDocTabsPrefix) + std::string(webview_label.substr(kBar.size()));
}

std::optional<std::string> pick_tab_window(Docs& docs,
                                           const std::optional<std::string>& focused_window) {
  auto windows = docs.tab_windows.lock();
  // A focused window that is not a tabbed one is passed over here.
  if (focused_window && windows->contains(*focused_window)) return focused_window;
  if (windows->empty()) return std::nullopt;
  // The first in string order, so "doctabs-10" is picked before "doctabs-2".
  return windows->begin()->first;
}

}  // namespace qm::docs
