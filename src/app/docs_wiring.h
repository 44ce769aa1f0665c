#pragma once

#include "docs/docs_program.h"
#include "docs/windows/docs_shell.h"
#include "engine/api/doc_routes.h"
#include "offline/api/local_doc_host.h"
#include "offline/api/offline_docs_state.h"
#include "offline/api/offline_runtime.h"
#include "shell/shell_app.h"

namespace qm::app {

// What the document windows take from the shell: its app-window builder (bridge, downloads,
// user-agent token), its URL rules, the system opener and the main window's routes.
class AppDocsShell final : public docs::DocsShell {
 public:
  explicit AppDocsShell(shell::ShellApp& app) : app_(app) {}
  platform::Window* build_doc_window(const docs::DocWindowSpec& spec,
                                     docs::DocWindowPolicy& policy) override;
  docs::UrlPlace place_of(const util::Url& url) override;
  void open_url_external(const util::Url& url) override;
  void navigate_main(const std::string& route) override;
  void open_signin() override;

 private:
  shell::ShellApp& app_;
};

// The documents with the engine and the interim faces of the offline state and the local host,
// which answer as their parts do before those exist.
struct ProgramDocs {
  ProgramDocs(shell::ShellApp& app, offline::OfflineRuntime& gate, engine::DocEngine& engine);

  AppDocsShell shell;
  offline::InterimLocalDocHost host;
  offline::InterimOfflineDocsState offline;
  docs::DocsProgram program;
};

}  // namespace qm::app
