#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "docs/state/docs_state.h"
#include "util/worker_pool.h"

namespace qm::docs {

inline constexpr std::size_t kRecentMax = 12;
inline constexpr char kRecentFileName[] = "recent-documents.json";

// The paths a recent-documents file names: absolute ones only, the first 12 of them; nothing
// for a text that is not a JSON array of texts.
std::vector<std::filesystem::path> parse_recent_file(std::string_view text);
// The JSON array of the paths, newest first, with a 2-space indent; a path that is not UTF-8 is
// written as a "file://" URL with its bytes escaped, which parse_recent_file reads back.
std::string recent_file_text(const std::vector<std::filesystem::path>& paths);

// The recent documents list and its file ("recent-documents.json" in the data folder; without
// a data folder nothing is read or written). Any thread; file errors are ignored, the list in
// memory stays right.
class RecentDocuments {
 public:
  // `changed` runs after every change (the menus rebuild there); may be empty. With a pool the
  // file is written on its blocking threads (the newest list wins), else on the caller's.
  RecentDocuments(Docs& docs, std::optional<std::filesystem::path> data_dir,
                  std::function<void()> changed = {}, util::WorkerPool* pool = nullptr);

  void load();
  void add(const std::filesystem::path& path);
  void clear();
  std::vector<std::filesystem::path> list() { return docs_.recent.copy(); }
  const std::optional<std::filesystem::path>& file() const { return file_; }

 private:
  // The file's next content (none: remove it), written by one task at a time.
  struct FileJobs {
    std::mutex mutex;
    std::optional<std::optional<std::string>> next;
    bool running = false;
  };
  void save(std::optional<std::string> text);

  Docs& docs_;
  std::optional<std::filesystem::path> file_;
  std::function<void()> changed_;
  util::WorkerPool* pool_;
  std::shared_ptr<FileJobs> jobs_ = std::make_shared<FileJobs>();
};

}  // namespace qm::docs
