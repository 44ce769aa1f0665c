/*
 * Stands in for the document windows and the open gate with one object that notes each request in
 * public lists for a test to read. A successful creation also puts a record into the shared Docs
 * under a new label, so code that looks up open documents finds it.
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "docs/opening/doc_opener.h"
#include "docs/opening/doc_windows.h"
#include "docs/state/docs_state.h"

namespace qm::docs::testing {

// Records what opening asks of the windows; a created window is a record in `docs`.
class FakeDocWindows final : public DocWindows, public OpenGate {
 public:
  struct Created {
    DocSource source;
    std::string name, ext;
    std::optional<std::string> cloud_copy_of;
  };
  struct Message {
    std::string title, text;
  };

  // Keeps a reference, so the Docs must outlive this object.
  explicit FakeDocWindows(Docs& docs) : docs_(docs) {}

  bool create_doc_window(const DocSource& source, const std::string& name, const std::string& ext,
                         const std::optional<std::string>& cloud_copy_of) override {
    // Returns before anything is recorded, so a failed creation leaves a message but no entry in
    // `created` and no document.
    if (fail_create) {
      messages.push_back({"Can't open the document", "The window could not be built."});
      return false;
    }
    created.push_back({source, name, ext, cloud_copy_of});
    // Fields not set here, such as the handle, keep their defaults; a test that needs them sets
    // them on the record.
    OpenDoc doc;
    doc.source = source;
    doc.cloud_copy_of = cloud_copy_of;
    doc.name = name;
    doc.ext = ext;
    (*docs_.open_docs.lock())[docs_.next_doc_label()] = doc;
    return true;
  }
  bool create_held_doc_window(const DocSource& source, const std::string& name,
                              const std::string& ext) override {
    // Goes through the normal creation, so a held window also appears in `created`, and its name
    // is noted as held only if that succeeded.
    if (!create_doc_window(source, name, ext, std::nullopt)) return false;
    held.push_back(name);
    return true;
  }
  void release_held(const std::string& label) override { released.push_back(label); }
  void focus_document(const std::string& label) override { focused.push_back(label); }
  void show_message(const std::string& title, const std::string& text) override {
    messages.push_back({title, text});
  }
  void open_local_file_gated(const std::vector<std::string>& paths) override {
    gated.push_back(paths);
  }

  bool fail_create = false;  // the window cannot be built
  std::vector<Created> created;
  std::vector<std::string> focused;
  std::vector<std::string> held;      // names
  std::vector<std::string> released;  // labels
  std::vector<Message> messages;
  std::vector<std::vector<std::string>> gated;

 private:
  Docs& docs_;
};

}  // namespace qm::docs::testing
