#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/app.h"
#include "offline/answers/doc_answers.h"
#include "offline/api/offline_copies.h"
#include "offline/api/offline_docs_state.h"
#include "offline/api/offline_events.h"
#include "offline/api/offline_runtime.h"
#include "offline/conflicts/offline_conflicts.h"
#include "offline/gate/gated_openers.h"
#include "offline/gate/session_gate.h"
#include "offline/state/marker_store.h"
#include "offline/state/offline.h"
#include "offline/state/state_copies.h"
#include "offline/sync/sync_pass.h"
#include "services/cookies/main_cookies.h"
#include "util/running_tasks.h"
#include "util/stoppable_clock.h"

namespace qm::services {
class Notices;
}

namespace qm::offline {

// The rhythm of the worker; test builds may set both from the environment.
struct OfflineTimes {
  std::chrono::milliseconds pass_every{3'000};
  SyncTimes sync{};
};

// QM_OFFLINE_PASS_MS and QM_OFFLINE_RETRY_MS, positive integers, in place of the rhythm and
// of the wait after a reachable pass; the rest stays.
OfflineTimes offline_times_from(const char* pass_ms, const char* retry_ms);

struct OfflineProgramLinks {
  core::App& app;
  services::Notices& notices;
  std::optional<std::filesystem::path> data_dir;
  std::string service_origin;
  OfflineTimes times{};
  // The main window's cookies; the web view's store when none is handed in.
  std::shared_ptr<services::MainCookieStore> cookies{};
  std::unique_ptr<util::StoppableClock> sleeper{};
  std::unique_ptr<OfflineClock> clock{};
};

// The offline state, its worker, the session gate in front of the openers and the faces the rest
// of the program sees.
class OfflineProgram final : public OfflineRuntime,
                             public OfflineDocsState,
                             public OfflineEventSource,
                             private ShownCopies,
                             private SyncLinks,
                             private CloudReloads,
                             private GateLinks {
 public:
  explicit OfflineProgram(OfflineProgramLinks links);
  ~OfflineProgram() override;

  // The worker starts once; it builds the state, then runs a pass every 3 s.
  void start_offline(core::App& app) override;
  std::optional<util::AesKey> offline_key() const override;
  bool signed_in_or_grace(core::App&) override { return offline::signed_in_or_grace(slot_); }

  // The openers behind the session gate: at once while signed in (or within the grace period),
  // otherwise once a forced pass has asked the service.
  void open_local_file_gated(core::App&, const std::vector<std::string>& paths) override {
    openers_.open_local_file(paths);
  }
  void new_untitled_document_gated(core::App&, const std::string& ext) override {
    openers_.new_untitled_document(ext);
  }
  void open_browser_window_gated(core::App&, bool private_window,
                                 const std::optional<std::string>& url) override {
    openers_.open_browser_window(private_window, url);
  }
  void open_url_in_browser_gated(core::App&, const std::string& url) override {
    openers_.open_url_in_browser(url);
  }
  void open_local_file_in_browser_gated(core::App&, const std::string& path) override {
    openers_.open_local_file_in_browser(path);
  }
  void show_browser_gated(core::App&) override { openers_.show_browser(); }
  void set_browser_actions(GatedBrowserActions* browser) override {
    openers_.set_browser_actions(browser);
  }
  void set_document_actions(GatedDocumentActions* documents) {
    openers_.set_document_actions(documents);
  }
  void share_session_cookie(const std::string& label) override;
  // The worker has published the state.
  bool registered() const { return slot_.get() != nullptr; }
  // Ends the worker: the transfers that run are cancelled (what they did not send stays queued).
  void stop();

  SyncPass& sync() { return pass_; }
  OfflineConflicts& conflicts() { return conflicts_; }
  const OfflineSlot& slot() const { return slot_; }

  // OfflineEventSource
  std::uint64_t subscribe(OfflineEvents& events) override;
  void unsubscribe(std::uint64_t id) override;

  // OfflineDocsState
  std::string offline_session_json() override;
  std::string offline_sync_text() override { return pass_.text(); }
  void set_waiting_saves(std::size_t count) override;

  // The sealed copies as documents reach them.
  OfflineCopies& copies() { return copies_; }
  // What the document commands ask of the offline state.
  OfflineDocAnswers& doc_answers() { return answers_; }

 private:
  // SyncLinks
  std::optional<std::string> session_cookie_header() override;
  void notify_offline_change() override;
  void open_signin() override;
  void show_notice(const std::string& title, const std::string& body) override;
  void upload_conflict(const std::string& file_id, const std::string& name) override;
  void copy_unreadable(const std::string& file_id, const std::string& name) override {
    conflicts_.ask_unreadable(file_id, name);
  }
  // CloudReloads
  void reload_cloud_version(const std::string& file_id) override;
  // UI thread.
  std::string window_showing(const std::string& file_id);
  // ShownCopies: the cache keeps the offline copies some subscriber's window shows.
  bool shows(const std::filesystem::path& cache_file) override;
  std::vector<OfflineEvents*> subscribers();
  // GateLinks
  void sync_now() override { pass_.sync_now(); }
  void post_main(std::function<void()> task) override;

  void run_worker();
  // "outbox.bin" could not be read at start: said once, on standard error and as a notice.
  void tell_unreadable_outbox(Offline& offline);
  TransferLimits limits() const;

  OfflineProgramLinks links_;
  std::atomic<bool> stopping_{false};  // a quit: every transfer ends
  OfflineSlot slot_;
  MarkerStore markers_;
  SyncPass pass_;
  StateCopies copies_;
  StateDocAnswers answers_;
  OfflineConflicts conflicts_;
  SessionGate gate_;
  GatedOpeners openers_;
  util::RunningTasks shares_;
  std::once_flag started_;
  std::thread worker_;
  std::mutex subscribers_mutex_;  // over the two below, held only to change or copy them
  std::map<std::uint64_t, OfflineEvents*> subscribers_;
  std::uint64_t next_subscriber_ = 0;
};

}  // namespace qm::offline
