#pragma once

#include <filesystem>
#include <optional>

#include "docs/docs_program.h"
#include "docs/windows/docs_shell.h"
#include "engine/api/doc_routes.h"
#include "offline/api/local_doc_host.h"
#include "offline/api/offline_copies.h"
#include "offline/api/offline_docs_state.h"
#include "offline/api/offline_events.h"
#include "offline/api/offline_runtime.h"
#include "shell/shell_app.h"

namespace qm::app {

// The per-user data folder; none when it cannot be determined.
std::optional<std::filesystem::path> data_folder();

// What the document windows take from the shell: its app-window builder (bridge, downloads,
// user-agent token), its URL rules, the system opener and the main window's routes.
class AppDocsShell final : public docs::DocsShell {
 public:
  explicit AppDocsShell(shell::ShellApp& app) : app_(app) {}
  platform::Window* build_doc_window(const docs::DocWindowSpec& spec,
                                     docs::DocWindowPolicy& policy) override;
  platform::WebView* add_doc_view(platform::Window& window, const docs::DocViewSpec& spec,
                                  docs::DocWindowPolicy& policy) override;
  docs::UrlPlace place_of(const util::Url& url) override;
  void open_url_external(const util::Url& url) override;
  void navigate_main(const std::string& route) override;
  void open_signin() override;
  void set_doc_tabs(bool on) override;

 private:
  shell::ShellApp& app_;
};

// The documents with the offline state's faces, the engine and the interim face of the local host,
// which answers as its part does before it exists.
struct ProgramDocs {
  ProgramDocs(shell::ShellApp& app, offline::OfflineRuntime& gate,
              offline::OfflineDocsState& offline, offline::OfflineCopies& copies,
              engine::DocEngine& engine);

  AppDocsShell shell;
  offline::InterimLocalDocHost host;
  docs::DocsProgram program;
};

// What the offline state tells the documents, the tray and the main window.
class ProgramOfflineEvents final : public offline::OfflineEvents {
 public:
  explicit ProgramOfflineEvents(shell::ShellApp& app) : app_(app) {}
  // The documents, once they are built; the events reach only the tray before.
  void set_docs(docs::DocsProgram* docs) { docs_ = docs; }
  void offline_changed_main(const std::string& sync_text) override;
  void open_signin_main() override;

 private:
  shell::ShellApp& app_;
  docs::DocsProgram* docs_ = nullptr;
};

}  // namespace qm::app
