/*
 * Asks what to do when a document and its file have both changed, and carries out the answer. The
 * prompt leads to resolve_disk_conflict, which takes the held version out of the document's record
 * and then reloads, keeps the person's version or opens the save dialog, whose answer goes on to
 * copy_chosen. The records in open_docs are shared with the watcher and the pool tasks, so they
 * are looked up by label under the lock each time, and a document may be gone by the next step.
 */
#include "docs/disk/disk_conflicts.h"

#include <utility>

#include "docs/page/page_commands.h"
#include "docs/state/doc_paths.h"
#include "docs/writeback/file_stamps.h"
#include "util/atomic_write.h"
#include "util/url.h"
#include "util/url_percent.h"

namespace qm::docs {
namespace {

constexpr char kFromWriteBack[] =
    "It was changed by another app while you were editing it here. Keep your version (replaces "
    "the file on disk), reload the version on disk (your edits here are discarded), or save your "
    "version as a separate copy?";
constexpr char kFromWatcher[] =
    "It was changed by another app while you were editing it here. Keep your version (it "
    "replaces the file on disk at the next save), reload the version on disk (your edits here "
    "are discarded), or save your version as a separate copy?";

// A document in a tab has its dialogs over the tab window. One without a tab window, or no longer
// open, gives back its own label.
std::string window_label_of(Docs& docs, const std::string& label) {
  auto open = docs.open_docs.lock();
  auto it = open->find(label);
  if (it == open->end() || !it->second.tab_window) return label;
  return *it->second.tab_window;
}

}  // namespace

// An empty optional equals neither index, so a box closed without a choice falls through to
// save_copy, the answer that discards nothing.
DiskAnswer disk_answer_of(std::optional<std::size_t> button) {
  if (button == std::size_t{0}) return DiskAnswer::keep_mine;
  if (button == std::size_t{1}) return DiskAnswer::reload;
  return DiskAnswer::save_copy;
}

platform::MessageRequest changed_on_disk_request(const std::string& name, bool from_watcher,
                                                 const std::string& parent_label) {
  return {.title = "\u201c" + name + "\u201d was changed on disk",
          .text = from_watcher ? kFromWatcher : kFromWriteBack,
          .kind = platform::MessageKind::warning,
          .buttons = {"Keep Mine", "Reload", "Save as Copy\u2026"},
          .parent_label = parent_label};
}

// "report.docx" splits into the stem "report" and the extension ".docx", loses the dot and becomes
// "report (my copy).docx".
std::string copy_suggested_name(const std::string& name) {
  const std::filesystem::path p(name);
  std::string ext = p.extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  return p.stem().string() + " (my copy)." + ext;
}

std::optional<std::filesystem::path> chosen_copy_path(const std::string& answer) {
  if (answer.empty()) return std::nullopt;
  if (answer.front() == '/') return std::filesystem::path(answer);
  const auto url = util::Url::parse(answer);
  if (!url || url->scheme() != "file") return std::nullopt;
  if (const std::string host = url->hostname(); !host.empty() && host != "localhost") {
    return std::nullopt;
  }
  return std::filesystem::path(util::url_detail::percent_decode(url->pathname()));
}

void DiskConflicts::prompt_changed_on_disk(const std::string& label, bool from_watcher) {
  std::string name;
  {
    // The name is copied out and the lock let go at the end of this block, since window_label_of
    // takes it again below.
    auto open = docs_.open_docs.lock();
    auto it = open->find(label);
    if (it == open->end()) return;
    name = it->second.name;
  }
  links_.dialogs.message(changed_on_disk_request(name, from_watcher, window_label_of(docs_, label)),
                         [this, label](std::optional<std::size_t> button) {
                           resolve_disk_conflict(label, disk_answer_of(button));
                         });
}

void DiskConflicts::resolve_disk_conflict(const std::string& label, DiskAnswer answer) {
  std::optional<OwedWrite> held;
  std::optional<std::filesystem::path> path;
  {
    auto open = docs_.open_docs.lock();
    if (auto it = open->find(label); it != open->end()) {
      // While the Save as Copy dialog is up the question still stands: the watcher must not ask
      // it again on top of that dialog.
      if (answer != DiskAnswer::save_copy) it->second.conflict_prompted = false;
      // Moving the version out under the lock gives it a single owner: from here the chosen branch
      // writes it, hands it on or, for a reload, lets it go. A second answer would find none.
      held = std::exchange(it->second.held_write, std::nullopt);
      if (it->second.source.kind == DocSource::Kind::local) path = it->second.source.path;
    }
  }
  switch (answer) {
    case DiskAnswer::reload:
      reload_from_disk(label, "Reloaded the version on disk");
      return;
    case DiskAnswer::keep_mine:
      if (held) {
        (void)tasks_.spawn_blocking(links_.pool, [this, label, held = std::move(*held)]() mutable {
          (void)links_.write_back.write_back(label, held.version, std::move(held.bytes), true);
        });
        return;
      }
      // The watcher's case: the next write-back of any version replaces the file.
      (void)tasks_.spawn_blocking(links_.pool, [this, label, path] {
        // The file is read for its stamp before the lock is taken, so other users of open_docs do
        // not wait for the disk. If that fails, a local document is left without a stamp and
        // watch_snapshot passes over it.
        std::optional<FileStamp> stamp;
        if (path) {
          if (auto s = file_stamp_of(*path)) stamp = *s;
        }
        {
          auto open = docs_.open_docs.lock();
          auto it = open->find(label);
          if (it == open->end()) return;
          if (it->second.source.kind == DocSource::Kind::local) it->second.file_stamp = stamp;
          it->second.disk_version = 0;
        }
        links_.sink.page_command(label, to_page::sync());
      });
      return;
    case DiskAnswer::save_copy:
      save_as_copy(label, std::move(held));
      return;
  }
}

void DiskConflicts::save_as_copy(const std::string& label, std::optional<OwedWrite> held) {
  std::string name;
  std::optional<std::filesystem::path> folder;
  {
    auto open = docs_.open_docs.lock();
    auto it = open->find(label);
    if (it == open->end()) return;
    name = it->second.name;
    if (it->second.source.kind == DocSource::Kind::local &&
        it->second.source.path.has_parent_path()) {
      folder = it->second.source.path.parent_path();
    }
  }
  std::string ext = std::filesystem::path(name).extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  platform::SaveFileRequest r{.title = "Save as Copy"};
  r.suggested_name = copy_suggested_name(name);
  r.filters = {{"Document", {"*." + ext}}};
  if (folder) r.start_folder = folder->string();
  r.parent_label = window_label_of(docs_, label);
  // The lambda is not mutable, so a version captured by value could not be moved out of it.
  // Through the shared pointer it can, when the dialog answers.
  auto shared = std::make_shared<std::optional<OwedWrite>>(std::move(held));
  links_.dialogs.save_file(
      std::move(r), [this, label, shared](std::optional<platform::SavedFile> answer) {
        copy_chosen(label, answer ? std::optional(answer->path) : std::nullopt, std::move(*shared));
      });
}

void DiskConflicts::copy_chosen(const std::string& label, const std::optional<std::string>& answer,
                                std::optional<OwedWrite> held) {
  const std::optional<std::filesystem::path> path =
      answer ? chosen_copy_path(*answer) : std::nullopt;
  // Reached when the dialog was cancelled or its answer names no local file. The conflict is
  // reported as unsettled, and a held version goes back to being owed rather than being lost.
  if (!path) {
    links_.exports.conflict_unsettled(label);
    if (held) keep_owed(label, std::move(*held));
    return;
  }
  // Until the copy is written the document still edits the file the question was about, with
  // the stamp it had: the question stands, so that neither the watcher nor a write-back asks it
  // again meanwhile. Switching to the copy, or failing to write it, ends it.
  if (!held) {
    // Without a held version there are no bytes here to write, so the copy has to come from an
    // export.
    links_.exports.request_export(label, *path, path_extension_lower(*path), ExportKind::save_as,
                                  true);
    return;
  }
  (void)tasks_.spawn_blocking(
      links_.pool, [this, label, path = *path, held = std::move(*held)]() mutable {
        // The switch comes after the write, because a failed write must leave the document on its
        // old file. The write only reads the bytes, so on failure `held` is still whole for
        // keep_owed.
        if (const util::Status written = util::atomic_write(path, held.bytes); !written) {
          links_.sink.error_box(label, "Couldn't save the copy", written.error());
          // The person's version is not on disk anywhere yet: it stays owed.
          keep_owed(label, std::move(held));
          return;
        }
        links_.exports.switch_to_saved_file(label, path, held.version, held.bytes);
        links_.sink.page_command(
            label, to_page::notice(to_page::NoticeLevel::info, "Saved your version as a copy"));
      });
}

void DiskConflicts::keep_owed(const std::string& label, OwedWrite held) {
  {
    auto open = docs_.open_docs.lock();
    auto it = open->find(label);
    if (it == open->end()) return;
    // With a pending write, and conflict_prompted cleared, watch_snapshot can list the document
    // again, and the next round that does calls retry_write for it.
    it->second.pending_write = std::move(held);
    it->second.write_error = kNotOnDiskYet;
    it->second.conflict_prompted = false;
  }
  links_.sink.page_command(label,
                           to_page::error_notice(kNotOnDiskYet, "Save as Copy\u2026", "save_copy"));
  links_.sink.refresh_title(label);
}

void DiskConflicts::reload_from_disk(const std::string& label, const std::string& text) {
  {
    auto open = docs_.open_docs.lock();
    auto it = open->find(label);
    if (it == open->end()) return;
    OpenDoc& d = it->second;
    // Whatever belongs to the old content goes before the page is told to reload. Dropping the
    // pending write leaves a watcher round nothing to retry over the new file, and with `loaded`
    // false and no stamp watch_snapshot skips the document until both are set again.
    d.server_id.reset();
    d.loaded = false;
    d.modified = false;
    d.version = 0;
    d.disk_version = 0;
    d.file_stamp.reset();
    d.pending_write.reset();
    d.held_write.reset();
    d.write_error.reset();
  }
  links_.sink.refresh_title(label);
  links_.sink.page_command(label, to_page::reload(text));
}

}  // namespace qm::docs
