#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "docs/state/docs_state.h"
#include "docs/writeback/staged_version.h"
#include "offline/api/offline_copies.h"
#include "util/result.h"

namespace qm::docs {

inline constexpr std::uint64_t kMaxWriteBackBytes = 104'857'600;  // 100 MiB

// How a write-back ended; `status_word` is its text in answers.
enum class WriteStatus { written, skipped, no_target, conflict, queued };
std::string_view status_word(WriteStatus status);

// What a write-back tells beyond the record, always after its locks are released. Any thread;
// each posts to the UI thread what must run there.
class WriteBackSink {
 public:
  virtual ~WriteBackSink() = default;
  // One page command (a to_page:: builder's) for the document's page.
  virtual void page_command(const std::string& label, const std::string& command_json) = 0;
  virtual void refresh_title(const std::string& label) = 0;
  // The file changed on disk under a version not yet written; raised once until answered.
  virtual void changed_on_disk(const std::string& label) = 0;
};

// Sealed offline copies (".qmcache" files) are written and queued through the offline state's
// face, which answers "not ready" until it exists.
using OfflineCopyWriter = offline::OfflineCopies;
using NotReadyOfflineCopies = offline::InterimOfflineCopies;

// "Couldn't save “<file>” to disk: <error>. Quillmark will keep retrying."
std::string write_failed_text(const std::filesystem::path& path, std::string_view error);

// Writes the editor's versions of local documents to their files. A lock of its own keeps
// write-backs apart and is held across the disk write; the record's lock is taken only before
// and after it, so the UI thread never waits for the disk (order: write lock, then open_docs).
class WriteBack {
 public:
  WriteBack(Docs& docs, WriteBackSink& sink, offline::OfflineCopies& offline)
      : docs_(docs), sink_(sink), offline_(offline) {}

  // Blocking pool (it writes and hashes the file). `force` writes whatever the disk holds. An
  // offline copy of a service file is sealed, and once written its upload is queued. A version
  // staged beside the file is put in place instead of written again.
  WriteStatus write_back(const std::string& label, std::uint64_t version,
                         std::vector<std::uint8_t> bytes, bool force,
                         std::optional<StagedVersion> staged = std::nullopt);
  // The file a version of the document may be staged beside as it arrives: a plain local file
  // the version is newer than. Any thread.
  std::optional<std::filesystem::path> staging_target(const std::string& label,
                                                      std::uint64_t version);
  // The version whose write failed, written again; "Saved to disk" when it lands. Blocking pool.
  void retry_write(const std::string& label);
  // Runs `step` while no write-back is under way (it may wait for one to end). Blocking pool.
  template <typename F>
  void between_writes(F&& step) {
    std::lock_guard writing(write_lock_);
    step();
  }

 private:
  Docs& docs_;
  WriteBackSink& sink_;
  offline::OfflineCopies& offline_;
  std::mutex write_lock_;
};

}  // namespace qm::docs
