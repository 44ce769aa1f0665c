#pragma once

#include <optional>
#include <string>

#include "docs/state/doc_source.h"

namespace qm::docs {

// What opening needs of the document windows. UI thread.
class DocWindows {
 public:
  virtual ~DocWindows() = default;
  // Builds the document's window (or tab) and brings it to its route; reports its own failures
  // and answers whether the window stands.
  virtual bool create_doc_window(const DocSource& source, const std::string& name,
                                 const std::string& ext,
                                 const std::optional<std::string>& cloud_copy_of) = 0;
  // The same window held on its waiting page, no route taken, until `release_held` (the session
  // gate's verdict is still to come).
  virtual bool create_held_doc_window(const DocSource& source, const std::string& name,
                                      const std::string& ext) = 0;
  // Takes a held document on to its route; nothing for one that is not held.
  virtual void release_held(const std::string& label) = 0;
  // Brings the document's window (or tab) to the front.
  virtual void focus_document(const std::string& label) = 0;
  // A plain error message with one button; nobody waits for it.
  virtual void show_message(const std::string& title, const std::string& text) = 0;
};

}  // namespace qm::docs
