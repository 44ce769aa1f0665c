#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/app.h"
#include "offline/api/offline_copies.h"
#include "offline/api/offline_docs_state.h"
#include "offline/api/offline_events.h"
#include "offline/api/offline_runtime.h"
#include "offline/state/marker_store.h"
#include "offline/state/offline.h"
#include "offline/sync/sync_pass.h"
#include "services/cookies/main_cookies.h"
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
  OfflineEvents& events;
  std::optional<std::filesystem::path> data_dir;
  std::string service_origin;
  OfflineTimes times{};
  // The main window's cookies; the web view's store when none is handed in.
  std::shared_ptr<services::MainCookieStore> cookies{};
  std::unique_ptr<util::StoppableClock> sleeper{};
  std::unique_ptr<OfflineClock> clock{};
};

// The offline state, its worker and the faces the rest of the program sees. Until the gate is
// built its openers run at once, as the placeholder's do.
class OfflineProgram final : public PlaceholderOfflineRuntime,
                             public OfflineDocsState,
                             public OfflineCopies,
                             private SyncLinks {
 public:
  explicit OfflineProgram(OfflineProgramLinks links);
  ~OfflineProgram() override;

  // The worker starts once; it builds the state, then runs a pass every 3 s.
  void start_offline(core::App& app) override;
  std::optional<util::AesKey> offline_key() const override;
  // The worker has published the state.
  bool registered() const { return slot_.get() != nullptr; }
  // Ends the worker after its current step.
  void stop();

  SyncPass& sync() { return pass_; }
  const OfflineSlot& slot() const { return slot_; }

  // OfflineDocsState
  std::string offline_session_json() override { return R"({"online":null,"signed_in":null})"; }
  std::string offline_sync_text() override { return pass_.text(); }

  // OfflineCopies
  util::Status write_sealed_copy(const std::filesystem::path& path,
                                 std::span<const std::uint8_t> bytes) override;
  void queue_upload(const std::string& file_id, const std::string& name) override;
  util::Result<util::Bytes> read_offline_copy(const std::filesystem::path& path) override;
  std::optional<std::filesystem::path> cloud_cache_path(const std::string& file_id) override;
  std::vector<CloudCopy> cloud_cache_entries() override;

 private:
  // SyncLinks
  std::optional<std::string> session_cookie_header() override;
  void notify_offline_change() override;
  void open_signin() override;
  void show_notice(const std::string& title, const std::string& body) override;
  void upload_conflict(const std::string& file_id) override;

  void run_worker();

  OfflineProgramLinks links_;
  OfflineSlot slot_;
  MarkerStore markers_;
  SyncPass pass_;
  std::once_flag started_;
  std::thread worker_;
};

}  // namespace qm::offline
