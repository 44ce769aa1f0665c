/*
 * Drives the platform windows that show documents as tabs and keeps their views in step with the
 * tab model. Placing a document picks or builds a window, adds the view, records the tab and then
 * activates it; activation switches visibility, lays out the views and redraws the bar. A
 * document's label names both its tab and its web view, which is how the two are matched.
 */
#include "docs/tabs/tab_windows.h"

#include "config/origin.h"
#include "docs/tabs/tab_layout.h"
#include "docs/tabs/tab_model.h"

namespace qm::docs {
namespace {

std::optional<std::string> focused_window(const platform::WindowManager& windows) {
  for (const platform::WindowInfo& info : windows.windows()) {
    if (info.focused) return info.label;
  }
  return std::nullopt;
}

std::string bar_label_of(const std::string& tab_window) {
  // "doctabs-5" gives "doctabbar-5", which tab_bar_window maps back. The argument must carry the
  // tabs prefix, since its length is cut off unchecked.
  return kDocTabBarPrefix + tab_window.substr(std::string_view(kDocTabsPrefix).size());
}

platform::Size content_of(const platform::Window& window) {
  // The inner size stands in while there is no content size, so a new view still gets bounds.
  return window.content_size().value_or(window.inner_size());
}

}  // namespace

bool TabWindows::place_in_tab_window(const TabDocSpec& spec, DocWindowPolicy& policy) {
  platform::WindowManager& windows = links_.windows;
  std::optional<std::string> picked = pick_tab_window(docs_, focused_window(windows));
  // The model may name a window the manager cannot find; a new one is then built.
  platform::Window* window = picked ? windows.window(*picked) : nullptr;
  const bool made = window == nullptr;
  if (made) window = new_tab_window(spec.title);
  if (!window) return false;
  const std::string tab_window = window->label();

  const TabLayout layout = tab_layout(content_of(*window), window->is_fullscreen());
  DocViewSpec view{spec.label,         spec.url,          layout.doc,
                   spec.before_bridge, spec.after_bridge, spec.process_group};
  if (!links_.shell.add_doc_view(*window, view, policy)) {
    // The document is not recorded yet, so only a window made for it has to be undone. One that
    // existed before stays with its other tabs.
    if (made) {
      docs_.tab_windows.lock()->erase(tab_window);
      window->destroy();
    }
    return false;
  }
  {
    // This lock must end with its block, because append_tab takes the tab_windows lock next.
    auto open = docs_.open_docs.lock();
    if (auto it = open->find(spec.label); it != open->end()) it->second.tab_window = tab_window;
  }
  // The tab has to be in the order before activation, which ignores labels that are not listed.
  append_tab(docs_, tab_window, spec.label);
  activate_doc_tab(tab_window, spec.label);
  window->show();
  window->focus();
  return true;
}

platform::Window* TabWindows::new_tab_window(const std::string& title) {
  const std::string label = docs_.next_tabs_label();
  platform::Window* window = links_.windows.create_window(
      {.label = label, .title = title, .size = kTabWindowSize, .min_size = kTabWindowMin});
  if (!window) return nullptr;
  window->set_menu_bar(links_.menus.doc_menu_bar(label));
  const TabLayout layout = tab_layout(content_of(*window), false);
  const DocViewSpec bar{
      bar_label_of(label), links_.app_origin + "/tabs.html", layout.bar, {}, {}, {}};
  // The bar's view takes this object as its policy, so its navigation requests come to the
  // overrides below. The window enters the model only once the bar is in place.
  if (!links_.shell.add_doc_view(*window, bar, *this)) {
    window->destroy();
    return nullptr;
  }
  (*docs_.tab_windows.lock())[label] = TabWindow{};
  return window;
}

void TabWindows::activate_doc_tab(const std::string& tab_window, const std::string& label) {
  // The model decides first: for a label that is not a tab here, no view is touched.
  const auto order = set_active_tab(docs_, tab_window, label);
  if (!order) return;
  if (platform::Window* window = links_.windows.window(tab_window)) {
    for (const std::string& doc : *order) {
      platform::WebView* view = window->web_view(doc);
      if (!view) continue;
      view->set_visible(doc == label);
      if (doc == label) view->focus();
    }
  }
  layout_tab_window(tab_window);
  refresh_tab_bar(tab_window);
}

void TabWindows::close_tab(const std::string& tab_window, const std::string& label) {
  platform::Window* window = links_.windows.window(tab_window);
  if (window) (void)window->remove_web_view(label);
  // The model is updated even when the platform window is already gone.
  const TabClose left = close_tab_of(docs_, tab_window, label);
  if (left.window_empty) {
    if (window) window->destroy();
  } else if (left.activate) {
    // This also runs when a background tab was closed: the same tab is activated again, and the
    // redraw drops the closed one from the bar.
    activate_doc_tab(tab_window, *left.activate);
  }
}

void TabWindows::layout_tab_window(const std::string& tab_window) {
  platform::Window* window = links_.windows.window(tab_window);
  if (!window) return;
  const std::optional<platform::Size> content = window->content_size();
  if (!content) return;
  const TabLayout layout = tab_layout(*content, window->is_fullscreen());
  for (platform::WebView* view : window->web_views()) {
    // Hidden documents get the same area as the shown one.
    view->set_bounds(view->label().starts_with(kDocTabBarPrefix) ? layout.bar : layout.doc);
  }
}

void TabWindows::refresh_tab_bar(const std::string& tab_window) {
  const std::vector<DocTab> tabs = tab_list(docs_, tab_window);
  platform::Window* window = links_.windows.window(tab_window);
  if (!window) return;
  // Without an active tab the window keeps the title it has.
  if (const auto title = tab_window_title(tabs)) window->set_title(*title);
  if (platform::WebView* bar = window->web_view(bar_label_of(tab_window))) {
    bar->eval(tab_bar_render_call(tabs));
  }
}

DocNavVerdict TabWindows::navigation(const platform::NavigationRequest& request) {
  const auto url = util::Url::parse(request.url);
  return url && config::is_app_page(*url) ? DocNavVerdict::allow : DocNavVerdict::refuse;
}

DocNavVerdict TabWindows::new_window(const platform::NewWindowRequest&) {
  return DocNavVerdict::refuse;
}

}  // namespace qm::docs
