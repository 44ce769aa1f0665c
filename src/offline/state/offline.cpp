/*
 * Moves the outbox between memory and its sealed file. A save turns the queue into text, checks
 * it, seals it and writes the file; a load goes the other way and tells a missing file from one it
 * cannot read. `adopt_key` joins the two queues when the key comes after work was already queued.
 * The key has its own mutex, taken after the state mutex where both are held.
 */
#include "offline/state/offline.h"

#include <iostream>
#include <variant>

#include "services/sealed/sealed_file.h"
#include "util/atomic_write.h"
#include "util/crypto.h"
#include "util/read_file.h"

namespace qm::offline {

Offline::Offline(std::filesystem::path dir, std::optional<services::OfflineKey> key,
                 OfflineClock& clock, OfflineFields fields)
    : dir_(std::move(dir)), clock_(clock), key_(key), fields_(std::move(fields)) {}

std::optional<services::OfflineKey> Offline::key() const {
  std::lock_guard lock(key_mutex_);
  return key_;
}

void Offline::save_outbox(Locked& locked) {
  // `key()` returns a copy, so the key mutex is free again before the sealing and the file write;
  // the state mutex stays held throughout.
  const auto k = key();
  if (!k) return;
  const std::string text = outbox_json(locked->outbox);
  // What the next start could not read is never written: it would lose the whole queue.
  if (!parse_outbox(text)) {
    std::cerr << "[sync] outbox: not saved, it would not read back\n";
    return;
  }
  auto blob = services::seal(*k, util::as_bytes(text));
  if (!blob) return;
  (void)util::atomic_write(outbox_path(), *blob);
}

void Offline::adopt_key(Locked& locked, const services::OfflineKey& key, Outbox stored) {
  {
    std::lock_guard lock(key_mutex_);
    // The first key wins: a later call changes neither key nor queue, so `stored` is merged at
    // most once.
    if (key_) return;
    key_ = key;
  }
  Outbox& now = locked->outbox;
  // Stored [A, B] and queued since [C] give [A, B, C]. For a cached id in both, the newer entry
  // replaces the stored one.
  for (OutboxItem& item : now.items) stored.items.push_back(std::move(item));
  for (auto& [id, entry] : now.cloud) stored.cloud[id] = std::move(entry);
  now = std::move(stored);
}

Outbox load_outbox(const std::filesystem::path& path, const services::OfflineKey& key,
                   bool* unreadable) {
  if (unreadable) *unreadable = false;
  auto bytes = util::read_file(path);
  if (!bytes) {
    std::error_code ec;
    // An existence check that itself fails counts as unreadable, so a file that may be there is
    // not taken for a missing one.
    if (unreadable) *unreadable = std::filesystem::exists(path, ec) || ec;
    return {};
  }
  auto plain = services::open_sealed(key, util::as_bytes(*bytes));
  auto outbox = plain ? parse_outbox(std::string_view(reinterpret_cast<const char*>(plain->data()),
                                                      plain->size()))
                      : std::nullopt;
  if (!outbox) {
    if (unreadable) *unreadable = true;
    return {};
  }
  // A conflict's question died with the run that asked it: the next flush meets the conflict
  // again and asks again, instead of leaving the upload skipped for good.
  for (OutboxItem& item : outbox->items) {
    if (auto* u = std::get_if<UploadItem>(&item)) u->conflict = false;
  }
  return std::move(*outbox);
}

std::optional<std::filesystem::path> keep_outbox_aside(const std::filesystem::path& path,
                                                       std::uint64_t now_ms) {
  std::filesystem::path aside = path;
  aside += ".unreadable-" + std::to_string(now_ms);
  std::error_code ec;
  std::filesystem::rename(path, aside, ec);
  if (ec) return std::nullopt;
  return aside;
}

}  // namespace qm::offline
