#pragma once

#include <string>
#include <string_view>

namespace qm::docs {

// What the document commands make happen outside their record. UI thread.
class DocActions {
 public:
  virtual ~DocActions() = default;
  // One document action by name (a row of doc_action_rows); another name does nothing.
  virtual void doc_action(const std::string& label, std::string_view action) = 0;
  // The close under way ends: the record and its window go.
  virtual void finish_close(const std::string& label) = 0;
  // Shows "main" on a route of the service.
  virtual void show_main(const std::string& route) = 0;
  virtual void refresh_doc_title(const std::string& label) = 0;
  // The page found the service silent: the window's probe watches it.
  virtual void page_offline(const std::string& /*label*/) {}
  // A page's save began or ended waiting for the service.
  virtual void waiting_saves_changed() {}
  // The document's page began to hold a save for the silent service.
  virtual void save_waits(const std::string& /*label*/) {}
};

}  // namespace qm::docs
