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
};

}  // namespace qm::docs
