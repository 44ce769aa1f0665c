#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "offline/state/marker_store.h"
#include "offline/state/offline.h"
#include "offline/transfers/service_transfers.h"

namespace qm::offline {

// What a pass reaches outside the offline state. Called on the pass's thread, never with the
// state's mutex held: the cookie read waits for the UI thread, which may want that mutex.
class SyncLinks {
 public:
  virtual ~SyncLinks() = default;
  // The main window's session cookie header; none when not signed in.
  virtual std::optional<std::string> session_cookie_header() = 0;
  // Tells the document windows and the tray; posts to the UI thread.
  virtual void notify_offline_change() = 0;
  // Sends the main window to the sign-in route; posts to the UI thread.
  virtual void open_signin() = 0;
  virtual void show_notice(const std::string& title, const std::string& body) = 0;
  // The service answered a conflict for this file (named `name`); its uploads are marked and
  // saved. The question goes to the person without waiting for it.
  virtual void upload_conflict(const std::string& file_id, const std::string& name) = 0;
  // The offline copy of this file cannot be read, so its upload cannot be sent; once a run.
  virtual void copy_unreadable(const std::string& /*file_id*/, const std::string& /*name*/) {}
};

struct SyncTimes {
  // After a pass that reached the service.
  std::chrono::milliseconds after_reachable{60'000};
};

// "Syncing…", "All synced", "1 change waiting to sync", "<n> changes waiting to sync".
std::string sync_text(const OfflineFields& fields);
// The queue's pending count and the saves document pages hold: what the sync text counts.
std::size_t waiting_count(const OfflineFields& fields);

// 15 s doubling per failure in a row, at most 300 s: the wait after the `n`-th (from 1).
std::chrono::milliseconds failure_backoff(std::uint32_t n);

// The sync pass: whether the service is reachable and the user signed in there, the grace
// period and its marker, and the flush of the outbox. Passes may run on several threads at once.
class SyncPass {
 public:
  SyncPass(const OfflineSlot& slot, SyncLinks& links, MarkerStore& markers, std::string origin,
           SyncTimes times = {}, TransferLimits limits = {});

  // One pass; real work only once `next_sync` has come.
  void round();
  // The next pass does real work.
  void due_now();
  // A pass now, on the calling thread.
  void sync_now() {
    due_now();
    round();
  }
  // "All synced" before the state exists.
  std::string text();
  // A definite answer: a user seen signed in and now seen signed out goes to the sign-in route.
  void note_signed_in(bool signed_in);

 private:
  void flush(Offline& offline, const std::string& cookie);
  // The service refused the upload: unless it already holds these very bytes (a run that ended
  // between its answer and the saving of the queue), the upload is marked and the person asked.
  void conflict_step(Offline& offline, const std::string& cookie, const UploadItem& upload);
  bool stopping() const { return limits_.stop && limits_.stop->load(); }

  const OfflineSlot& slot_;
  SyncLinks& links_;
  MarkerStore& markers_;
  const std::string origin_;
  const SyncTimes times_;
  const TransferLimits limits_;
  std::mutex told_mutex_;       // over `told_`, taken alone
  std::set<std::string> told_;  // files whose copy could not be read, told once a run
  std::atomic<bool> seen_{false};
  std::atomic<bool> signed_{false};
};

}  // namespace qm::offline
