#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "app/engine_wiring.h"
#include "app/offline_wiring.h"
#include "docs/docs_program.h"
#include "docs/state/docs_state.h"
#include "docs/state/local_route_handles.h"
#include "docs/windows/docs_shell.h"
#include "offline/api/offline_events.h"
#include "services/cookies/main_cookies.h"
#include "shell/settings/shell_app.h"

namespace qm::app {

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

// The documents' record and the local host's handle check on it; built before the local host.
struct DocRecords {
  docs::Docs docs;
  docs::LocalRouteHandles handles{docs};
};

// What the offline state tells the documents: the session and Open Recent again, a reload with
// the service's version, and which window shows an offline copy.
class DocsOfflineEvents final : public offline::OfflineEvents {
 public:
  explicit DocsOfflineEvents(docs::DocsProgram& docs) : docs_(docs) {}
  void offline_changed_main(const std::string&) override { docs_.session_changed_main(); }
  void open_signin_main() override {}  // the shell's main window goes there
  void reload_cloud_version_main(const std::filesystem::path& cache_file) override {
    docs_.reload_cloud_version_main(cache_file);
  }
  std::optional<std::string> label_showing(const std::filesystem::path& cache_file) override {
    return docs_.label_showing(cache_file);
  }

 private:
  docs::DocsProgram& docs_;
};

// The documents on the offline state, the engine and the local document host, built after all
// three: they subscribe to the offline state's events and the engine's status, and hand the
// session gate their halves of its openers, until they go.
struct ProgramDocs {
  ProgramDocs(shell::ShellApp& app, ProgramOffline& offline, ProgramEngine& engine,
              DocRecords& records);
  ~ProgramDocs();
  ProgramDocs(const ProgramDocs&) = delete;
  ProgramDocs& operator=(const ProgramDocs&) = delete;

  AppDocsShell shell;
  services::WebViewCookieStore cookies;
  docs::DocsProgram program;

 private:
  offline::OfflineProgram& offline_;
  engine::EngineProgram& engine_;
  DocsOfflineEvents offline_events_;
  std::uint64_t offline_subscription_;
  std::uint64_t engine_subscription_;
};

// QM_DOCS_AI_TIMEOUT_MS, a positive integer, in place of the assistant's 150 s (test builds).
std::chrono::milliseconds assistant_timeout_from(const char* ms);

}  // namespace qm::app
