#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "docs/opening/doc_windows.h"
#include "docs/state/docs_state.h"
#include "docs/windows/doc_tabs.h"
#include "docs/windows/docs_shell.h"
#include "docs/windows/server_route.h"
#include "engine/api/doc_routes.h"
#include "local/api/local_doc_host.h"
#include "offline/api/offline_docs_state.h"
#include "platform/platform.h"

namespace qm::docs {

inline constexpr char kCantOpenDocumentTitle[] = "Can't open the document";
inline std::string window_not_built_text(const std::string& why) {
  return "The document's window could not be built: " + why + ".";
}
inline constexpr platform::Size kDocWindowSize{1180, 840};
inline constexpr platform::Size kDocWindowMin{640, 460};
inline constexpr int kNewWindowOffset = 28;
// Documents of one origin share web processes, so many to one: a process costs far more than a
// page in it, and a crash of one takes no more documents than this.
inline constexpr std::size_t kDocsPerWebProcess = 8;
// The documents edited on the service, and those on the local host (the waiting route ends
// there nearly always; either way a page of our own).
inline constexpr char kServiceDocsGroup[] = "docs service";
inline constexpr char kLocalDocsGroup[] = "docs local";
inline const char* doc_process_group(const std::string& route) {
  return route == "server" ? kServiceDocsGroup : kLocalDocsGroup;
}

// The document views share the app windows' persistent data store, so the service session of
// "main" is theirs already: answers whether "main" holds the session cookie "qmk_session" (false
// without a main window). UI thread; `done` runs on it.
void share_session_cookie(platform::WindowManager& windows, const std::string& service_origin,
                          std::function<void(bool)> done);

// The document-window script for one window: the template with its handle, platform and local
// origin written in.
class DocScriptSource {
 public:
  virtual ~DocScriptSource() = default;
  virtual std::string doc_window_script(const std::string& handle) = 0;
};

// Builds the document windows, brings each to its route and keeps them in step with the engine
// and the offline state. UI thread, except where named.
class DocWindowHost final : public DocWindows, public DocWindowPolicy, public ServerRouteSink {
 public:
  struct Links {
    platform::Platform& platform;
    DocsShell& shell;
    local::LocalDocHost& host;
    engine::DocEngine& engine;
    DocScriptSource& script;
    DocTabs& tabs;
    DocMenuBars& menus;
    std::string service_origin;
    std::string app_origin;
  };
  DocWindowHost(Docs& docs, Links links, std::shared_ptr<HealthCheck> health,
                std::unique_ptr<util::StoppableClock> clock);

  // DocWindows
  bool create_doc_window(const DocSource& source, const std::string& name, const std::string& ext,
                         const std::optional<std::string>& cloud_copy_of) override;
  bool create_held_doc_window(const DocSource& source, const std::string& name,
                              const std::string& ext) override;
  void release_held(const std::string& label) override;
  void focus_document(const std::string& label) override;
  void show_message(const std::string& title, const std::string& text) override;

  // DocWindowPolicy
  DocNavVerdict navigation(const platform::NavigationRequest& request) override;
  DocNavVerdict new_window(const platform::NewWindowRequest& request) override;

  // ServerRouteSink: any thread.
  bool is_open(const std::string& label) override;
  void service_reachable(const std::string& label) override;
  void service_unreachable(const std::string& label, int retry_s) override;
  void service_answered(const std::string& label, bool reachable) override;

  // The document page found the service silent, or sends a save to it: the window's probe
  // checks the service now and tells the page until it answers. Service route only.
  void watch_service(const std::string& label);

  void on_doc_window_destroyed(const std::string& label);
  // What a document that has gone held: the local host's files under its handle and its use of
  // the engine.
  void release_doc_resources(const OpenDoc& doc);
  // The window that shows the document: its tabbed window for a tab, else its own.
  platform::Window* doc_window_of(const std::string& label);
  void refresh_doc_title(const std::string& label);
  void toggle_fullscreen(const std::string& label);
  // Closes the document's window as its close button would.
  void close_window(const std::string& label);
  // Moves every waiting document on to the route the engine now gives.
  void on_engine_status();
  void push_session_state(offline::OfflineDocsState& offline);
  // The one-at-a-time offer of the offline editing pack.
  void offer_offline_editing();
  // Runs a command in the document page; nothing when its view is gone. Any thread.
  void doc_eval_cmd(const std::string& label, const std::string& command_json);

 private:
  // Tells the waiting page of `label` to load the local page at `url`. Any thread.
  void send_local_route(const std::string& label, const std::string& url);
  bool build_doc(const DocSource& source, const std::string& name, const std::string& ext,
                 const std::optional<std::string>& cloud_copy_of, bool held);
  // Chooses the document's route, notes it on its record and starts it: "server", "local" or
  // "wait".
  std::string take_route(const std::string& label, const DocSource& source);
  platform::WebView* view_of(const std::string& label);
  void eval_in(const std::string& label, const std::string& script);
  void acquire_engine_for(const std::string& label);
  std::optional<platform::Point> next_to_focused_document();
  void retry_failed_document_page(const std::string& label, platform::WebView& view);

  Docs& docs_;
  Links links_;
  std::atomic<bool> offer_open_{false};
  std::map<std::string, int> failed_page_loads_;  // UI thread
  ServerRoutes routes_;                           // last: its threads end before the rest goes
};

}  // namespace qm::docs
