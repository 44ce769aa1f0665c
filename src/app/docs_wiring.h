#pragma once

#include <chrono>
#include <filesystem>
#include <optional>

#include "docs/docs_program.h"
#include "docs/windows/docs_shell.h"
#include "engine/api/doc_routes.h"
#include "offline/api/local_doc_host.h"
#include "offline/api/offline_copies.h"
#include "offline/api/offline_doc_answers.h"
#include "offline/api/offline_docs_state.h"
#include "offline/api/offline_events.h"
#include "offline/api/offline_runtime.h"
#include "offline/doc_offline_commands.h"
#include "services/cookies/main_cookies.h"
#include "shell/shell_app.h"

namespace qm::app {

// The per-user data folder; none when it cannot be determined.
std::optional<std::filesystem::path> data_folder();

// What the document windows take from the shell: its app-window builder (bridge, downloads,
// user-agent token), its URL rules, the system opener and the main window's routes.
class AppDocsShell final : public docs::DocsShell {
 public:
  explicit AppDocsShell(shell::ShellApp& app) : app_(app) {}
  util::Result<platform::Window*> build_doc_window(const docs::DocWindowSpec& spec,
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

// The documents with the offline state's faces, the engine and the local document host; and the
// offline state's document commands, which check their callers with the documents.
struct ProgramDocs {
  ProgramDocs(shell::ShellApp& app, offline::OfflineRuntime& gate,
              offline::OfflineDocsState& offline, offline::OfflineCopies& copies,
              offline::OfflineDocAnswers& answers, engine::DocEngine& engine,
              offline::LocalDocHost& host);

  AppDocsShell shell;
  services::WebViewCookieStore cookies;
  docs::DocsProgram program;
  offline::DocOfflineCommands offline_commands;
};

// QM_DOCS_AI_TIMEOUT_MS, a positive integer, in place of the assistant's 150 s (test builds).
std::chrono::milliseconds assistant_timeout_from(const char* ms);

// What the offline state tells the documents, the tray and the main window.
class ProgramOfflineEvents final : public offline::OfflineEvents, public offline::ShownCopies {
 public:
  explicit ProgramOfflineEvents(shell::ShellApp& app) : app_(app) {}
  // The documents, once they are built; the events reach only the tray before.
  void set_docs(docs::DocsProgram* docs) { docs_ = docs; }
  void offline_changed_main(const std::string& sync_text) override;
  void open_signin_main() override;
  void reload_cloud_version_main(const std::filesystem::path& cache_file) override;
  std::string label_showing_main(const std::filesystem::path& cache_file) override;
  bool shows(const std::filesystem::path& cache_file) override;

 private:
  shell::ShellApp& app_;
  docs::DocsProgram* docs_ = nullptr;
};

}  // namespace qm::app
