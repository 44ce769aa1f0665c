#pragma once

#include <string>

namespace qm::docs {

// Closing a document and quitting, as the menus and the tab bar ask for them. UI thread.
class CloseRequests {
 public:
  virtual ~CloseRequests() = default;
  // Asks first when the loaded document has changes that are not safe yet, else closes it. A
  // label that is not open does nothing.
  virtual void request_close(const std::string& label) = 0;
  // Each loaded document with unsaved changes is asked in turn; once none is left, every
  // document linked to a service copy is released and the program ends with code 0.
  virtual void request_quit() = 0;
};

// What closing a tab asks of the tabbed windows. UI thread.
class TabActivation {
 public:
  virtual ~TabActivation() = default;
  // Shows `label` as the active tab of `tab_window`, laying the window out and redrawing its bar.
  virtual void activate_doc_tab(const std::string& tab_window, const std::string& label) = 0;
  // Takes a closed document's tab out: its view, its place in the order (the tab now at its
  // place shows, else the last) and the window with its last tab.
  virtual void close_doc_tab(const std::string& tab_window, const std::string& label) = 0;
};

}  // namespace qm::docs
