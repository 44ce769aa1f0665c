#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "local/files/wopi_file.h"

namespace qm::local {

// The documents registered for the engine, by file id. One lock, held for one lookup or one
// change. Any thread.
class FileRegistry {
 public:
  using Clock = std::function<std::uint64_t()>;
  // `now`: Unix milliseconds (the wall clock unless a test hands in its own).
  explicit FileRegistry(Clock now = {});

  std::uint64_t now() const { return now_(); }
  void add(const std::string& id, WopiFile file);
  std::optional<WopiFile> find(const std::string& id) const;
  void remove(const std::string& id);
  // Every file registered under this window's handle.
  void drop_for_handle(std::string_view handle);
  // The table holds the id, and `token` equals its token (constant time over equal lengths).
  bool token_matches(const std::string& id, std::string_view token) const;

  // A save: checked against the time stamp the saver last saw (when it sent one) and stored in
  // one hold of the lock, so two saves cannot both pass against the same stamp.
  struct Saved {
    enum class Outcome { saved, gone, stale } outcome = Outcome::gone;
    std::uint64_t version = 0;
    std::uint64_t modified_ms = 0;
  };
  Saved save(const std::string& id, std::string content, const std::optional<std::string>& stamp);

  std::size_t size() const;

 private:
  Clock now_;
  mutable std::mutex mutex_;
  std::map<std::string, WopiFile> files_;
};

}  // namespace qm::local
