#include "docs/writeback/write_back.h"

#include <map>
#include <optional>
#include <system_error>
#include <utility>

#include "docs/page/page_commands.h"
#include "docs/state/doc_paths.h"
#include "docs/writeback/file_stamps.h"
#include "util/atomic_write.h"
#include "util/crypto.h"

namespace qm::docs {
namespace {

// The record of `label` while it still edits `path`: a Save As, conversion or copy that landed
// during the write moved it to another file, whose stamp and versions are not this write's.
OpenDoc* still_editing(std::map<std::string, OpenDoc>& open, const std::string& label,
                       const std::filesystem::path& path) {
  auto it = open.find(label);
  if (it == open.end()) return nullptr;
  const DocSource& source = it->second.source;
  if (source.kind != DocSource::Kind::local || source.path != path) return nullptr;
  return &it->second;
}

// No office format is empty: empty bytes over a file that holds a document are an editor's
// failure, never the person's version.
util::Status refuse_emptying(const std::filesystem::path& path,
                             std::span<const std::uint8_t> bytes) {
  if (!bytes.empty()) return {};
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (!ec && size > 0) return util::fail("the editor handed over an empty document");
  return {};
}

}  // namespace

std::string_view status_word(WriteStatus status) {
  switch (status) {
    case WriteStatus::written:
      return "written";
    case WriteStatus::skipped:
      return "skipped";
    case WriteStatus::no_target:
      return "no_target";
    case WriteStatus::conflict:
      return "conflict";
    case WriteStatus::queued:
      return "queued";
  }
  return "skipped";
}

std::string write_failed_text(const std::filesystem::path& path, std::string_view error) {
  return "Couldn't save \u201c" + display_file_name(path) +
         "\u201d to disk: " + std::string(error) + ". Quillmark will keep retrying.";
}

std::optional<std::filesystem::path> WriteBack::staging_target(const std::string& label,
                                                               std::uint64_t version) {
  auto open = docs_.open_docs.lock();
  auto it = open->find(label);
  if (it == open->end()) return std::nullopt;
  const OpenDoc& d = it->second;
  if (d.source.kind != DocSource::Kind::local || version <= d.disk_version ||
      offline::is_qmcache_ext(d.source.path)) {
    return std::nullopt;
  }
  return d.source.path;
}

WriteStatus WriteBack::write_back(const std::string& label, std::uint64_t version,
                                  std::vector<std::uint8_t> bytes, bool force,
                                  std::optional<StagedVersion> staged) {
  std::lock_guard writing(write_lock_);
  std::filesystem::path path;
  std::optional<FileStamp> stored;
  std::optional<std::string> cloud_id;
  std::string name;
  {
    auto open = docs_.open_docs.lock();
    auto it = open->find(label);
    if (it == open->end()) return WriteStatus::skipped;
    OpenDoc& d = it->second;
    if (version > d.version) d.version = version;
    if (d.source.kind != DocSource::Kind::local) return WriteStatus::no_target;
    if (version <= d.disk_version && !force) return WriteStatus::skipped;
    path = d.source.path;
    if (!force) stored = d.file_stamp;
    cloud_id = d.cloud_copy_of;
    name = d.name;
  }
  if (stored) {
    auto check = file_stamp_changed(path, *stored);
    // A failed comparison (the file was removed, say) lets the write go ahead.
    if (check && check->change == StampChange::changed) {
      bool prompt = false;
      {
        auto open = docs_.open_docs.lock();
        OpenDoc* d = still_editing(*open, label, path);
        if (!d) return WriteStatus::skipped;
        d->held_write = OwedWrite{version, std::move(bytes)};
        prompt = !std::exchange(d->conflict_prompted, true);
      }
      if (prompt) sink_.changed_on_disk(label);
      return WriteStatus::conflict;
    }
  }
  const bool sealed = offline::is_qmcache_ext(path);
  // Staged for the file the record still edits, or written now.
  if (staged && (sealed || staged->path != path)) staged.reset();
  util::Status written = refuse_emptying(path, bytes);
  if (written) {
    // Queued first: a run that ends between the two still sends the edit (a queued upload of the
    // older bytes is harmless), where the other order would lose it with "All synced" showing.
    if (cloud_id) offline_.queue_upload(*cloud_id, name);
    if (sealed) {
      written = offline_.write_sealed_copy(path, bytes);
    } else {
      written = staged ? staged->file.commit() : util::atomic_write(path, bytes);
    }
  }
  if (!written) {
    const std::string text = write_failed_text(path, written.error());
    bool told = false;
    {
      auto open = docs_.open_docs.lock();
      OpenDoc* d = still_editing(*open, label, path);
      if (!d) return WriteStatus::skipped;
      d->pending_write = OwedWrite{version, std::move(bytes)};
      // The same failure again (a retry every round on a full disk) is told only once.
      told = d->write_error == text;
      d->write_error = text;
    }
    sink_.refresh_title(label);
    if (!told) sink_.page_command(label, to_page::error_notice(text, "Retry", "retry_write"));
    return WriteStatus::queued;
  }
  std::optional<FileStamp> stamp;
  if (!sealed) {
    stamp = staged ? stamp_of_written(path, staged->sha256) : stamp_of_written(path, bytes);
  } else if (auto read = file_stamp_of(path)) {
    stamp = std::move(*read);
  }
  bool had_error = false;
  {
    auto open = docs_.open_docs.lock();
    OpenDoc* d = still_editing(*open, label, path);
    if (!d) return WriteStatus::written;
    d->file_stamp = stamp;
    d->disk_version = version;
    d->pending_write.reset();
    d->held_write.reset();
    had_error = d->write_error.has_value();
    d->write_error.reset();
  }
  if (had_error) sink_.page_command(label, to_page::clear_notice());
  sink_.refresh_title(label);
  return WriteStatus::written;
}

void WriteBack::retry_write(const std::string& label) {
  std::optional<OwedWrite> owed;
  {
    auto open = docs_.open_docs.lock();
    auto it = open->find(label);
    if (it == open->end()) return;
    owed = std::exchange(it->second.pending_write, std::nullopt);
  }
  if (!owed) return;
  if (write_back(label, owed->version, std::move(owed->bytes), false) == WriteStatus::written) {
    sink_.page_command(label, to_page::clear_notice());
    sink_.page_command(label, to_page::notice(to_page::NoticeLevel::info, "Saved to disk"));
  }
}

}  // namespace qm::docs
