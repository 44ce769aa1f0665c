#pragma once

#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "docs/state/docs_state.h"
#include "docs/writeback/write_back.h"
#include "platform/event_loop.h"
#include "platform/folder_monitor.h"
#include "util/worker_pool.h"

namespace qm::docs {

inline constexpr unsigned kDiskWatchIntervalMs = 3000;
inline constexpr char kChangedOnDiskNotice[] = "The file changed on disk; showing the new version";

// What a watcher round hands to the UI thread.
class DiskChanges {
 public:
  virtual ~DiskChanges() = default;
  // A document with unsaved changes whose file another program changed.
  virtual void prompt_changed_on_disk(const std::string& label, bool from_watcher) = 0;
  // A document without unsaved changes whose file another program changed: show the new one.
  virtual void reload_from_disk(const std::string& label, const std::string& text) = 0;
};

// One watched document as a round found it.
struct WatchEntry {
  std::string label;
  std::filesystem::path path;
  FileStamp stamp;
  bool has_pending = false;
};

// The loaded local documents with a stamp that nothing else holds up (no prompt up, no held
// version, not closing).
std::vector<WatchEntry> watch_snapshot(Docs& docs);

// Watches the files of open local documents: a round every 3 s, counted from the end of the one
// before, on the blocking pool, never two at once. A round retries owed writes, renews the stamp
// of a file touched without a change, and tells of files another program changed. A change the
// folder monitor reports starts the next round at once (after the running one). UI thread,
// except the round.
class DiskWatcher {
 public:
  DiskWatcher(Docs& docs, WriteBack& write_back, DiskChanges& changes, platform::EventLoop& loop,
              util::WorkerPool& pool, platform::FolderMonitor* monitor);
  ~DiskWatcher();
  DiskWatcher(const DiskWatcher&) = delete;
  DiskWatcher& operator=(const DiskWatcher&) = delete;

  // The first round 3 s from now.
  void start();
  // One round; answers the folders of the watched files. Blocking pool.
  std::vector<std::filesystem::path> round() { return check(watch_snapshot(docs_)); }
  // The round's work on a snapshot taken before.
  std::vector<std::filesystem::path> check(const std::vector<WatchEntry>& entries);

 private:
  void schedule();
  void start_round();
  void round_done(std::optional<std::vector<std::filesystem::path>> folders);
  void folder_changed();

  Docs& docs_;
  WriteBack& write_back_;
  DiskChanges& changes_;
  platform::EventLoop& loop_;
  util::WorkerPool& pool_;
  platform::FolderMonitor* monitor_;
  // UI thread only.
  std::optional<platform::TimerId> timer_;
  bool running_ = false;
  bool again_ = false;
  std::future<void> round_;
  // Posted answers of a round check it: they do nothing once the watcher has gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace qm::docs
