#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/app.h"
#include "docs/api/docs_runtime.h"
#include "docs/api/docs_shell_service.h"
#include "docs/api/document_hand_over.h"
#include "docs/closing/doc_closing.h"
#include "docs/commands/assistant_command.h"
#include "docs/commands/doc_action_table.h"
#include "docs/commands/doc_actions.h"
#include "docs/commands/doc_caller_face.h"
#include "docs/commands/document_commands.h"
#include "docs/commands/tab_commands.h"
#include "docs/disk/disk_conflicts.h"
#include "docs/disk/disk_watcher.h"
#include "docs/export/doc_exports.h"
#include "docs/menu/doc_menu_command.h"
#include "docs/menu/doc_menus.h"
#include "docs/opening/doc_opener.h"
#include "docs/print/print_windows.h"
#include "docs/recent/recent_documents.h"
#include "docs/state/docs_state.h"
#include "docs/tabs/tab_windows.h"
#include "docs/windows/doc_window_host.h"
#include "docs/windows/docs_shell.h"
#include "docs/writeback/write_back.h"
#include "engine/api/doc_routes.h"
#include "local/api/local_doc_host.h"
#include "offline/api/offline_copies.h"
#include "offline/api/offline_doc_answers.h"
#include "offline/api/offline_docs_state.h"
#include "offline/api/offline_runtime.h"

namespace qm::docs {

// What the documents are built from.
struct DocsProgramLinks {
  core::App& app;
  DocsShell& shell;
  offline::OfflineRuntime& gate;
  local::LocalDocHost& host;
  offline::OfflineDocsState& offline;
  offline::OfflineCopies& copies;
  // The assistant's queue, the offline copy and the cookie share.
  offline::OfflineDocAnswers& answers;
  // The main window's cookies, which the assistant's requests carry.
  services::MainCookieStore& cookies;
  engine::DocEngine& engine;
  // The documents' record; built before them, so that the local host checks its handles on it.
  Docs& state;
  std::optional<std::filesystem::path> data_dir;
  // The probe of the service and its clock; tests hand in their own.
  std::shared_ptr<HealthCheck> health;
  std::unique_ptr<util::StoppableClock> clock;
  // A whole assistant request; test builds may shorten it.
  std::chrono::milliseconds ai_timeout = kAssistantTimeout;
};

// The documents subsystem, built once from what the program hands it; it lives until the end.
class DocsProgram final : public DocsRuntime,
                          public DocumentHandOver,
                          public DocsShellService,
                          public offline::GatedDocumentActions,
                          private DocActions,
                          private TabActivation,
                          private DocMenuBars,
                          private DocMenuTarget,
                          private TabBarActions,
                          private OpenGate,
                          private DocScriptSource,
                          private WriteBackSink,
                          private ExportSink {
 public:
  explicit DocsProgram(DocsProgramLinks links);

  DocsCommands& commands() { return commands_; }
  // The caller check and records, for other subsystems' document commands.
  DocCallers& callers() { return callers_; }
  Docs& state() { return docs_; }
  DocOpener& opener() { return opener_; }
  DocWindowHost& windows() { return windows_; }
  DocClosing& closing() { return closing_; }
  DiskWatcher& disk_watcher() { return watcher_; }
  DiskConflicts& disk_conflicts() { return conflicts_; }
  WriteBack& write_back() { return write_back_; }
  DocExports& exports() { return exports_; }

  // DocsRuntime
  void docs_init(core::App& app, bool doc_tabs) override;
  bool close_tab_window_documents(const std::string& label) override;
  void layout_tab_window(const std::string& label) override { tabs_.layout_tab_window(label); }
  void on_doc_window_destroyed(const std::string& label) override;
  void on_print_window_destroyed(const std::string& label) override {
    print_.on_print_window_destroyed(label);
  }
  void remember_focused_document(const std::string& label, bool focused) override;
  void open_file_from_browser(core::App& app, const std::string& path) override;
  void watch_local_opens(DocOpenWatcher* watcher) override { opener_.set_watcher(watcher); }

  // DocumentHandOver
  void open_document_main(const std::string& kind, const std::string& id,
                          const std::string& name) override;
  platform::SchemeResponse serve_print_pdf(const std::string& path) override;

  // DocsShellService
  bool doc_menu_command(core::App& app, const std::string& id) override;
  bool print_focused_document(core::App& app) override;
  void request_quit(core::App& app) override;

  // GatedDocumentActions
  void open_local_file_main(bool allowed, const std::vector<std::string>& paths) override;
  void new_document_main(bool allowed, const std::string& ext) override;
  void open_local_file_waiting(const std::vector<std::string>& paths) override;

  // What the offline state and the engine tell the documents. UI thread.
  // The session or the offline copies changed: the windows get the session and Open Recent.
  void session_changed_main();
  void on_engine_status() { windows_.on_engine_status(); }
  void signin_redirect_main() { links_.shell.open_signin(); }
  // The window showing this offline copy (if one does) reloads: the service's version replaced it.
  void reload_cloud_version_main(const std::filesystem::path& cache_file);
  // The label of the open document whose file this is. Any thread (the documents' lock).
  std::optional<std::string> label_showing(const std::filesystem::path& path) {
    return docs_.label_for_path(path);
  }
  // The label of the open document with this handle.
  std::optional<std::string> label_for_handle(const std::string& handle);

 private:
  // DocActions
  void doc_action(const std::string& label, std::string_view action) override;
  void finish_close(const std::string& label) override;
  void show_main(const std::string& route) override { links_.shell.navigate_main(route); }
  void refresh_doc_title(const std::string& label) override { windows_.refresh_doc_title(label); }
  void page_offline(const std::string& label) override { windows_.watch_service(label); }
  void waiting_saves_changed() override;
  void save_waits(const std::string& label) override { closing_.save_waits(label); }
  // DocMenuBars
  platform::Menu doc_menu_bar(const std::string& window_label) override {
    return menus_.menu_bar_for(window_label);
  }
  // DocMenuTarget
  std::optional<std::string> focused_document() override;
  std::optional<std::string> ext_of(const std::string& label) override;
  void open_file_dialog(const std::optional<std::string>& parent) override;
  void new_document(const std::string& ext) override;
  void toggle_fullscreen() override;
  void open_pack_window() override { links_.engine.open_pack_window(); }
  void toggle_prefer_tabs() override;
  void clear_recent() override { recent_.clear(); }
  bool open_offline_copy(const std::string& file_id) override;
  void open_recent(std::size_t index) override;
  void show_message(const std::string& title, const std::string& text) override {
    windows_.show_message(title, text);
  }
  // TabBarActions and TabActivation
  void activate_doc_tab(const std::string& tab_window, const std::string& label) override {
    tabs_.activate_doc_tab(tab_window, label);
  }
  void close_doc_tab(const std::string& tab_window, const std::string& label) override {
    tabs_.close_tab(tab_window, label);
  }
  void request_close(const std::string& label) override { closing_.request_close(label); }
  void new_same_main() override;
  // OpenGate
  void open_local_file_gated(const std::vector<std::string>& paths) override;
  // DocScriptSource
  std::string doc_window_script(const std::string& handle) override;
  // WriteBackSink and ExportSink
  void page_command(const std::string& label, const std::string& command_json) override;
  void save_asked(const std::string& label) override { windows_.watch_service(label); }
  void refresh_title(const std::string& label) override;
  void changed_on_disk(const std::string& label) override;
  void error_box(const std::string& label, const std::string& title,
                 const std::string& text) override;
  void close_document(const std::string& label) override;
  void add_recent(const std::filesystem::path& path) override;
  void reload_from_disk(const std::string& label, const std::string& text) override;
  void print_pdf(const std::string& name, std::vector<std::uint8_t> bytes) override;

  DocsProgramLinks links_;
  Docs& docs_;
  RecentDocuments recent_;
  DocMenus menus_;
  TabWindows tabs_;
  DocWindowHost windows_;
  DocOpener opener_;
  WriteBack write_back_;
  DocExports exports_;
  PrintWindows print_;
  DiskConflicts conflicts_;
  DiskWatcher watcher_;
  DocClosing closing_;
  AssistantCommand assistant_;
  ViewInputRequests requests_;
  DocCallerFace callers_;
  DocOfflineCommands offline_commands_;
  DocumentCommands commands_;
  DocActionParts action_parts_;
};

}  // namespace qm::docs
