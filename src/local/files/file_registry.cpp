/*
 * Keeps the registered documents in a map guarded by one mutex and hands them out as snapshots. A
 * save swaps in new bytes, raises the version and moves the time stamp, all in one hold of the
 * lock.
 */
#include "local/files/file_registry.h"

#include <algorithm>
#include <utility>

#include "local/files/wopi_time.h"
#include "util/clock.h"
#include "util/crypto.h"

namespace qm::local {

FileRegistry::FileRegistry(Clock now) : now_(now ? std::move(now) : Clock(util::now_ms)) {}

void FileRegistry::add(const std::string& id, WopiFile file) {
  std::lock_guard lock(mutex_);
  files_.insert_or_assign(id, std::move(file));
}

// Returns a copy that shares the content bytes, so the caller can use it without the lock; later
// saves do not show in it.
std::optional<WopiFile> FileRegistry::find(const std::string& id) const {
  std::lock_guard lock(mutex_);
  const auto it = files_.find(id);
  if (it == files_.end()) return std::nullopt;
  return it->second;
}

void FileRegistry::remove(const std::string& id) {
  std::lock_guard lock(mutex_);
  files_.erase(id);
}

void FileRegistry::drop_for_handle(std::string_view handle) {
  std::lock_guard lock(mutex_);
  std::erase_if(files_, [handle](const auto& entry) { return entry.second.handle == handle; });
}

bool FileRegistry::token_matches(const std::string& id, std::string_view token) const {
  std::lock_guard lock(mutex_);
  const auto it = files_.find(id);
  return it != files_.end() &&
         util::constant_time_equal(util::as_bytes(it->second.token), util::as_bytes(token));
}

// The bytes are wrapped and the clock read before locking, to keep the hold short. An unknown id
// gives `gone`, the default of Saved.
FileRegistry::Saved FileRegistry::save(const std::string& id, std::string content,
                                       const std::optional<std::string>& stamp) {
  auto bytes = std::make_shared<const std::string>(std::move(content));
  const std::uint64_t now = now_();
  std::lock_guard lock(mutex_);
  const auto it = files_.find(id);
  if (it == files_.end()) return {};
  WopiFile& f = it->second;
  // Stamps are compared as text with millisecond figures. A file at 5000 ms saved when the clock
  // says 4000 moves to 5001, so the older stamp no longer matches.
  if (stamp && *stamp != wopi_time(f.modified_ms)) return {Saved::Outcome::stale, 0, 0};
  f.content = std::move(bytes);
  ++f.version;
  // Every save gets a later stamp, also two in one millisecond.
  f.modified_ms = std::max(now, f.modified_ms + 1);
  return {Saved::Outcome::saved, f.version, f.modified_ms};
}

std::size_t FileRegistry::size() const {
  std::lock_guard lock(mutex_);
  return files_.size();
}

}  // namespace qm::local
