#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "offline/state/offline_clock.h"
#include "offline/state/outbox.h"
#include "services/sealed/offline_key.h"

namespace qm::offline {

enum class Online { unknown, online, offline };

// Everything the one mutex of `Offline` guards.
struct OfflineFields {
  std::optional<std::uint64_t> grace_until;  // Unix ms
  Outbox outbox;
  std::chrono::steady_clock::time_point next_sync{};
  std::uint32_t grace_hours = 24;
  std::uint32_t fail_count = 0;
  bool syncing = false;
  Online online = Online::unknown;
  std::optional<bool> signed_in;
  // "outbox.bin" could not be read at start and was kept here; the person is told once.
  std::optional<std::filesystem::path> unreadable_outbox;
  // Saves that document pages hold while the service does not answer: not queued here (the
  // service's editor holds the edit), but waiting to sync all the same.
  std::size_t waiting_saves = 0;
  // Orders the marker writes, which run after the mutex is released.
  std::uint64_t marker_writes = 0;
};

// The offline state: built once by the worker, then shared until the process ends.
class Offline {
 public:
  Offline(std::filesystem::path dir, std::optional<services::OfflineKey> key, OfflineClock& clock,
          OfflineFields fields);

  const std::filesystem::path& dir() const { return dir_; }
  std::filesystem::path cloud_dir() const { return dir_ / "cloud"; }
  std::filesystem::path outbox_path() const { return dir_ / "outbox.bin"; }
  OfflineClock& clock() const { return clock_; }

  // None until the credential store has answered; set once. Never waits on the state mutex.
  std::optional<services::OfflineKey> key() const;

  // The fields, held for one short step.
  class Locked {
   public:
    OfflineFields* operator->() { return &offline_.fields_; }
    OfflineFields& operator*() { return offline_.fields_; }
    Offline& offline() { return offline_; }

   private:
    friend class Offline;
    explicit Locked(Offline& o) : offline_(o), lock_(o.mutex_) {}
    Offline& offline_;
    std::unique_lock<std::mutex> lock_;
  };
  Locked lock() { return Locked(*this); }

  // Seals and writes "outbox.bin"; failures are ignored, the fields stay as they are. Nothing is
  // written without a key, so that a queue of an earlier key is never replaced by an empty one.
  void save_outbox(Locked& locked);

  // The key arrived late: it is set and the stored queue is put before what was queued since.
  void adopt_key(Locked& locked, const services::OfflineKey& key, Outbox stored);

 private:
  const std::filesystem::path dir_;
  OfflineClock& clock_;
  mutable std::mutex key_mutex_;
  std::optional<services::OfflineKey> key_;
  std::mutex mutex_;
  OfflineFields fields_;
};

// Where the worker publishes the state once it is built. Any thread.
class OfflineSlot {
 public:
  std::shared_ptr<Offline> get() const {
    std::lock_guard lock(mutex_);
    return offline_;
  }
  void publish(std::shared_ptr<Offline> offline) {
    std::lock_guard lock(mutex_);
    offline_ = std::move(offline);
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<Offline> offline_;
};

// "outbox.bin" as stored, with every upload's conflict mark cleared: empty when it is missing,
// does not open with the key or does not parse; `unreadable` then tells the last two apart.
Outbox load_outbox(const std::filesystem::path& path, const services::OfflineKey& key,
                   bool* unreadable = nullptr);

// Moves an "outbox.bin" that cannot be read out of the way ("outbox.bin.unreadable-" and the
// time), so that the next save does not replace the only record of what was queued. The new
// path, or none when it could not be moved.
std::optional<std::filesystem::path> keep_outbox_aside(const std::filesystem::path& path,
                                                       std::uint64_t now_ms);

}  // namespace qm::offline
