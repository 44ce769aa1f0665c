/*
 * Keeps the recent paths, newest first, in the shared `Docs` state and mirrors them to a JSON
 * file. `add` and `clear` change the list under its lock and release it before they call `save`
 * and `changed_`, so the callback can read the list. `load` replaces the list from the file,
 * without saving or calling `changed_`. With a pool, `save` only leaves the next content in
 * `jobs_`, where a single running task picks it up.
 */
#include "docs/recent/recent_documents.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <utility>

#include "util/atomic_write.h"
#include "util/json_text.h"
#include "util/read_file.h"

namespace qm::docs {

std::vector<std::filesystem::path> parse_recent_file(std::string_view text) {
  std::vector<std::filesystem::path> out;
  const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (!j.is_array()) return out;
  for (const auto& item : j) {
    // An entry that is not text drops the whole list, while a relative path below is just skipped
    // and does not count towards the 12.
    if (!item.is_string()) return {};
    std::filesystem::path p(util::path_from_json_text(item.get<std::string>()));
    if (!p.is_absolute()) continue;
    out.push_back(std::move(p));
    if (out.size() == kRecentMax) break;
  }
  return out;
}

std::string recent_file_text(const std::vector<std::filesystem::path>& paths) {
  nlohmann::json j = nlohmann::json::array();
  // A name that is not UTF-8 is stored so that it opens again, byte for byte.
  for (const auto& p : paths) j.push_back(util::path_json_text(p.native()));
  return util::json_text(j, 2);
}

namespace {

void write_or_remove(const std::filesystem::path& file, const std::optional<std::string>& text) {
  std::error_code ec;
  if (!text) {
    std::filesystem::remove(file, ec);
    return;
  }
  std::filesystem::create_directories(file.parent_path(), ec);
  // Written whole through a temporary file, so a crash never leaves half a list.
  (void)util::atomic_write(file, *text);
}

}  // namespace

RecentDocuments::RecentDocuments(Docs& docs, std::optional<std::filesystem::path> data_dir,
                                 std::function<void()> changed, util::WorkerPool* pool)
    : docs_(docs), changed_(std::move(changed)), pool_(pool) {
  if (data_dir) file_ = *data_dir / kRecentFileName;
}

void RecentDocuments::save(std::optional<std::string> text) {
  if (!file_) return;
  if (!pool_) {
    write_or_remove(*file_, text);
    return;
  }
  {
    std::lock_guard lock(jobs_->mutex);
    // Replaces content still waiting: if A is being written and B waits, C takes B's place and B
    // is never written.
    jobs_->next = std::move(text);
    if (std::exchange(jobs_->running, true)) return;  // the running task takes it
  }
  (void)pool_->spawn_blocking([jobs = jobs_, file = *file_] {
    // The task holds `jobs` and its own copy of the path, not `this`, so it can outlive the
    // object.
    for (;;) {
      std::optional<std::string> job;
      {
        std::lock_guard lock(jobs->mutex);
        if (!jobs->next) {
          // Cleared under the same lock that found nothing waiting, so a `save` either leaves its
          // content before this check or sees `running` false and starts a new task.
          jobs->running = false;
          return;
        }
        job = std::move(*jobs->next);
        jobs->next.reset();
      }
      // Done with the lock released, so a `save` meanwhile does not wait for the disk.
      write_or_remove(file, job);
    }
  });
}

void RecentDocuments::load() {
  std::vector<std::filesystem::path> paths;
  if (file_) {
    if (auto text = util::read_file(*file_)) paths = parse_recent_file(*text);
  }
  *docs_.recent.lock() = std::move(paths);
}

void RecentDocuments::add(const std::filesystem::path& path) {
  std::vector<std::filesystem::path> copy;
  {
    auto recent = docs_.recent.lock();
    // Removing the path first keeps it from being listed twice: adding C to A, B, C gives C, A, B.
    std::erase(*recent, path);
    recent->insert(recent->begin(), path);
    if (recent->size() > kRecentMax) recent->resize(kRecentMax);
    copy = *recent;
  }
  save(recent_file_text(copy));
  if (changed_) changed_();
}

void RecentDocuments::clear() {
  docs_.recent.lock()->clear();
  save(std::nullopt);
  if (changed_) changed_();
}

}  // namespace qm::docs
