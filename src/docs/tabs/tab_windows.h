#pragma once

#include <optional>
#include <string>

#include "docs/state/docs_state.h"
#include "docs/windows/doc_tabs.h"
#include "platform/window.h"

namespace qm::docs {

// The tabbed document windows: a tab bar on top and one document view per tab below it, of
// which only the active one shows. UI thread.
class TabWindows final : public DocTabs, private DocWindowPolicy {
 public:
  struct Links {
    platform::WindowManager& windows;
    DocsShell& shell;
    DocMenuBars& menus;
    std::string app_origin;
  };
  TabWindows(Docs& docs, Links links) : docs_(docs), links_(std::move(links)) {}

  // DocTabs
  bool place_in_tab_window(const TabDocSpec& spec, DocWindowPolicy& policy) override;
  void activate_doc_tab(const std::string& tab_window, const std::string& label) override;
  void refresh_tab_bar(const std::string& tab_window) override;

  // A closed document's tab goes: its view, its place in the order (the next tab shows, the one
  // now at its place, else the last), and the window with its last tab.
  void close_tab(const std::string& tab_window, const std::string& label);
  // Places the window's views from its content area; nothing before the toolkit laid it out.
  void layout_tab_window(const std::string& tab_window);

 private:
  // A new tabbed window with its bar and an empty tab order; nothing when it cannot be built.
  platform::Window* new_tab_window(const std::string& title);
  // The tab bar's page stays on the app's own page.
  DocNavVerdict navigation(const platform::NavigationRequest& request) override;
  DocNavVerdict new_window(const platform::NewWindowRequest& request) override;

  Docs& docs_;
  Links links_;
};

}  // namespace qm::docs
