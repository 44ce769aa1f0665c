#pragma once

#include <string>
#include <string_view>

#include "docs/api/doc_open_watcher.h"

namespace qm::core {
struct App;
}

namespace qm::docs {

// What start-up and the window events need from the documents. UI thread.
class DocsRuntime {
 public:
  virtual ~DocsRuntime() = default;
  // Start-up step: the prefer-tabs choice, recent documents, the disk watcher.
  virtual void docs_init(core::App& app, bool doc_tabs) = 0;
  // Asked for every close request of a window other than "main" and "quick": true keeps it open.
  virtual bool close_tab_window_documents(const std::string& label) = 0;
  virtual void layout_tab_window(const std::string& label) = 0;
  virtual void on_doc_window_destroyed(const std::string& label) = 0;
  virtual void on_print_window_destroyed(const std::string& label) = 0;
  virtual void remember_focused_document(const std::string& label, bool focused) = 0;
  // A PDF shown in a browser tab, opened in a document window as an editable copy beside it.
  virtual void open_file_from_browser(core::App& app, const std::string& path) = 0;
  // The one watcher of local files handed over; null ends the watching.
  virtual void watch_local_opens(DocOpenWatcher* watcher) = 0;
};

// No document windows before the documents exist: nothing to keep open or forget.
class PlaceholderDocsRuntime : public DocsRuntime {
 public:
  void docs_init(core::App&, bool) override {}
  bool close_tab_window_documents(const std::string&) override { return false; }
  void layout_tab_window(const std::string&) override {}
  void on_doc_window_destroyed(const std::string&) override {}
  void on_print_window_destroyed(const std::string&) override {}
  void remember_focused_document(const std::string&, bool) override {}
  void open_file_from_browser(core::App&, const std::string&) override {}
  void watch_local_opens(DocOpenWatcher*) override {}
};

}  // namespace qm::docs
