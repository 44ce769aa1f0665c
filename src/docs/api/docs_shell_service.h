#pragma once

#include <string>

#include "core/app.h"
#include "platform/event_loop.h"

namespace qm::docs {

// What the shell's menus ask of the documents. UI thread.
class DocsShellService {
 public:
  virtual ~DocsShellService() = default;
  // Runs a "doc:" menu command; answers false for an id that is not one.
  virtual bool doc_menu_command(core::App& app, const std::string& id) = 0;
  // Asks the document the person works in to print; false when there is none.
  virtual bool print_focused_document(core::App& app) = 0;
  // Quit: a document with unsaved changes shows its close prompt and the quit waits for it;
  // otherwise every document is released and the program ends with code 0.
  virtual void request_quit(core::App& app) = 0;
};

// Stands in until documents are built: no document is ever open, so quitting ends at once.
class UnavailableDocsShellService : public DocsShellService {
 public:
  bool doc_menu_command(core::App&, const std::string&) override { return false; }
  bool print_focused_document(core::App&) override { return false; }
  void request_quit(core::App& app) override { app.platform.loop.quit(0); }
};

}  // namespace qm::docs
