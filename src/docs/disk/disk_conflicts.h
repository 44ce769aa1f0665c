#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "docs/disk/disk_watcher.h"
#include "docs/export/doc_exports.h"
#include "docs/state/docs_state.h"
#include "docs/writeback/write_back.h"
#include "platform/dialogs.h"
#include "platform/event_loop.h"
#include "util/running_tasks.h"
#include "util/worker_pool.h"

namespace qm::docs {

inline constexpr char kNotOnDiskYet[] = "Your latest version is not on disk yet.";

// The answers to the changed-on-disk box; every way of closing it without a choice saves a copy.
enum class DiskAnswer { keep_mine, reload, save_copy };
DiskAnswer disk_answer_of(std::optional<std::size_t> button);

// The changed-on-disk box: raised by a write-back (the next write replaces the file) or by the
// watcher (the next save does).
platform::MessageRequest changed_on_disk_request(const std::string& name, bool from_watcher,
                                                 const std::string& parent_label);
// "<stem> (my copy).<ext>" of a document name.
std::string copy_suggested_name(const std::string& name);
// The file a save dialog's answer names: a path, or a "file" URL of this computer (host empty
// or "localhost"); nothing for any other URL.
std::optional<std::filesystem::path> chosen_copy_path(const std::string& answer);

// The changed-on-disk prompt and its answers, the reload of a document from disk and the
// "Save as Copy" dialog. UI thread; files are written and hashed on the blocking pool.
class DiskConflicts final : public DiskChanges {
 public:
  struct Links {
    platform::Dialogs& dialogs;
    util::WorkerPool& pool;
    WriteBack& write_back;
    DocExports& exports;
    ExportSink& sink;
  };
  DiskConflicts(Docs& docs, Links links) : docs_(docs), links_(links) {}

  void prompt_changed_on_disk(const std::string& label, bool from_watcher) override;
  void reload_from_disk(const std::string& label, const std::string& text) override;
  void resolve_disk_conflict(const std::string& label, DiskAnswer answer);

 private:
  void save_as_copy(const std::string& label, std::optional<OwedWrite> held);
  void copy_chosen(const std::string& label, const std::optional<std::string>& answer,
                   std::optional<OwedWrite> held);
  // The version stays owed to the file, and the page says so with a way to save a copy.
  void keep_owed(const std::string& label, OwedWrite held);

  Docs& docs_;
  Links links_;
  // Last: they reach the members above, so the end waits for them first.
  util::RunningTasks tasks_;
};

}  // namespace qm::docs
