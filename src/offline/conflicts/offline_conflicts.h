#pragma once

#include <functional>
#include <mutex>
#include <set>
#include <string>

#include "offline/conflicts/conflict_texts.h"
#include "offline/state/offline.h"
#include "offline/sync/sync_pass.h"
#include "offline/transfers/cloud_copies.h"
#include "util/running_tasks.h"

namespace qm::platform {
class Dialogs;
class EventLoop;
}  // namespace qm::platform

namespace qm::util {
class WorkerPool;
}

namespace qm::offline {

// What the conflict answers reach outside: the session cookie and the change notice (as the
// pass has them), the windows that show a replaced copy, the dialogs and the UI loop, a pool.
struct ConflictLinks {
  const OfflineSlot& slot;
  SyncLinks& sync;
  CloudReloads& reloads;
  platform::Dialogs& dialogs;
  platform::EventLoop& loop;
  util::WorkerPool& pool;
  std::string origin;
  TransferLimits limits{};
  // UI thread: the window showing the file's offline copy; empty when none does.
  std::function<std::string(const std::string& file_id)> window_of{};
};

// Asks which version of a document edited offline to keep once the service has another one, and
// applies the answer, each on a task of its own. Nobody waits for the question.
class OfflineConflicts {
 public:
  explicit OfflineConflicts(ConflictLinks links) : links_(std::move(links)) {}
  // Waits for the answers being applied.
  ~OfflineConflicts() = default;
  OfflineConflicts(const OfflineConflicts&) = delete;
  OfflineConflicts& operator=(const OfflineConflicts&) = delete;

  // The flush met a conflict (the uploads are marked): the question is posted, unless one about
  // this file is up or its answer is being applied. Any thread.
  void ask(const std::string& file_id, const std::string& name);
  // The offline copy cannot be read: the person may take the service's version instead. Any
  // thread.
  void ask_unreadable(const std::string& file_id, const std::string& name);
  // The answer, applied on the blocking pool. Any thread.
  void answer(const std::string& file_id, const std::string& name, ConflictAnswer answer);
  // The answer applied on the calling thread: the service copy, the offline edit forced over it,
  // or the edit kept as a copy and then the service copy. A failure is written to standard error
  // and clears the marks, so that the next flush sends the upload (and may ask again).
  void resolve(const std::string& file_id, const std::string& name, ConflictAnswer answer);

 private:
  util::Status apply(Offline& offline, const std::string& cookie, const std::string& file_id,
                     const std::string& name, ConflictAnswer answer);

  void settled(const std::string& file_id);

  ConflictLinks links_;
  std::mutex asking_mutex_;  // over `asking_`, taken alone
  std::set<std::string> asking_;
  util::RunningTasks answers_;
};

}  // namespace qm::offline
