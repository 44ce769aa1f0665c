/*
 * Compares the files of open documents with the stamps their records hold. The rounds run on the
 * pool, while the timer, the flags and the results belong to the UI thread. start sets the timer,
 * the timer begins a round, and its end is posted to round_done, which begins another at once or
 * sets the timer again. Since a round works on a snapshot, check looks a record up again under the
 * lock before changing it, and posts prompts and reloads to the loop.
 */
#include "docs/disk/disk_watcher.h"

#include <exception>
#include <iostream>
#include <set>
#include <utility>

#include "docs/state/doc_title.h"
#include "docs/writeback/file_stamps.h"

namespace qm::docs {

std::vector<WatchEntry> watch_snapshot(Docs& docs) {
  std::vector<WatchEntry> out;
  for (const auto& [label, d] : *docs.open_docs.lock()) {
    if (d.source.kind != DocSource::Kind::local || !d.file_stamp || !d.loaded ||
        d.conflict_prompted || d.held_write || d.closing) {
      continue;
    }
    out.push_back({label, d.source.path, *d.file_stamp, d.pending_write.has_value()});
  }
  return out;
}

DiskWatcher::DiskWatcher(Docs& docs, WriteBack& write_back, DiskChanges& changes,
                         platform::EventLoop& loop, util::WorkerPool& pool,
                         platform::FolderMonitor* monitor)
    : docs_(docs),
      write_back_(write_back),
      changes_(changes),
      loop_(loop),
      pool_(pool),
      monitor_(monitor) {}

// alive_ turns false first so that answers still queued do nothing; then the timer and the handler
// that could begin a round go. The wait must end before the members do, as a running round uses
// them.
DiskWatcher::~DiskWatcher() {
  *alive_ = false;
  if (timer_) loop_.cancel_timer(*timer_);
  if (monitor_) monitor_->set_change_handler({});
  if (round_.valid()) round_.wait();
}

void DiskWatcher::start() {
  if (monitor_) monitor_->set_change_handler([this] { folder_changed(); });
  schedule();
}

void DiskWatcher::schedule() {
  timer_ = loop_.add_timer(kDiskWatchIntervalMs, false, [this] {
    // timer_ holds a value only while the wait is on; folder_changed relies on that.
    timer_.reset();
    start_round();
  });
}

void DiskWatcher::start_round() {
  running_ = true;
  again_ = false;
  round_ = pool_.spawn_blocking([this, alive = std::weak_ptr<bool>(alive_)] {
    // A round that fails is told and the next one still comes; the folders stay as they were.
    std::optional<std::vector<std::filesystem::path>> folders;
    try {
      folders = round();
    } catch (const std::exception& e) {
      std::cerr << "[docs] disk watcher: " << e.what() << "\n";
    } catch (...) {
      std::cerr << "[docs] disk watcher: the round failed\n";
    }
    // Posted after a failure too: without round_done, running_ would stay true and no further
    // round would come.
    loop_.post([this, alive, folders = std::move(folders)]() mutable {
      if (auto a = alive.lock(); a && *a) round_done(std::move(folders));
    });
  });
}

void DiskWatcher::round_done(std::optional<std::vector<std::filesystem::path>> folders) {
  running_ = false;
  if (monitor_ && folders) monitor_->watch_folders(*folders);
  if (again_) {
    start_round();
  } else {
    schedule();
  }
}

void DiskWatcher::folder_changed() {
  if (running_) {
    again_ = true;
    return;
  }
  if (!timer_) return;  // not started
  loop_.cancel_timer(*timer_);
  timer_.reset();
  start_round();
}

std::vector<std::filesystem::path> DiskWatcher::check(const std::vector<WatchEntry>& entries) {
  std::set<std::filesystem::path> folders;
  for (const WatchEntry& e : entries) {
    if (e.path.has_parent_path()) folders.insert(e.path.parent_path());
    if (e.has_pending) {
      // Retrying takes the place of the stamp check, so check itself neither prompts nor reloads
      // for this entry.
      write_back_.retry_write(e.label);
      continue;
    }
    auto check = file_stamp_changed(e.path, e.stamp);
    if (!check || check->change == StampChange::unchanged) continue;  // gone, or as it was
    enum class Then { nothing, prompt, reload } then = Then::nothing;
    // A write-back in progress renews the stamp when it lands: wait for it, then act only when
    // the record still holds the stamp compared, so this program's own write never reads as
    // another program's.
    write_back_.between_writes([&] {
      auto open = docs_.open_docs.lock();
      auto it = open->find(e.label);
      if (it == open->end()) return;
      OpenDoc& d = it->second;
      if (d.file_stamp != e.stamp || d.conflict_prompted || d.held_write || d.closing) return;
      if (check->change == StampChange::same_content) {
        d.file_stamp = check->fresh;
      } else if (open_doc_is_dirty(d)) {
        // Set under the lock and before the prompt is posted, so that a new snapshot leaves the
        // document out even when the box is not up yet.
        d.conflict_prompted = true;
        then = Then::prompt;
      } else {
        then = Then::reload;
      }
    });
    if (then == Then::nothing) continue;
    loop_.post([this, alive = std::weak_ptr<bool>(alive_), label = e.label, then] {
      auto a = alive.lock();
      if (!a || !*a) return;
      if (then == Then::prompt) {
        changes_.prompt_changed_on_disk(label, true);
      } else {
        changes_.reload_from_disk(label, kChangedOnDiskNotice);
      }
    });
  }
  return {folders.begin(), folders.end()};
}

}  // namespace qm::docs
