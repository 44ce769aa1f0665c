#pragma once

#include <string>
#include <vector>

#include "docs/windows/docs_shell.h"

namespace qm::docs {

// A document as a tab of a tabbed window: its view's page and scripts.
struct TabDocSpec {
  std::string label;
  std::string url;
  std::string title;
  std::vector<std::string> before_bridge;  // the waiting page's configuration
  std::vector<std::string> after_bridge;   // the document-window script
  std::string process_group;
};

// What the document windows ask of the tabbed windows. UI thread.
class DocTabs {
 public:
  virtual ~DocTabs() = default;
  // Places the document (already in the open documents) as the active tab of the focused tabbed
  // window, else of any, else of a new one; false when anything of it fails (the document then
  // gets a window of its own).
  virtual bool place_in_tab_window(const TabDocSpec& spec, DocWindowPolicy& policy) = 0;
  // Shows `label` as the active tab of `tab_window`, lays the window out and redraws its bar.
  virtual void activate_doc_tab(const std::string& tab_window, const std::string& label) = 0;
  // Redraws the bar and sets the window title from the active tab.
  virtual void refresh_tab_bar(const std::string& tab_window) = 0;
};

// The document menu bar, built for one window and registered for its later changes. UI thread.
class DocMenuBars {
 public:
  virtual ~DocMenuBars() = default;
  virtual platform::Menu doc_menu_bar(const std::string& window_label) = 0;
};

}  // namespace qm::docs
