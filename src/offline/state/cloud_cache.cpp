/*
 * Keeps sealed copies of cloud documents on disk, together with the outbox records that say which
 * version each copy holds and which edits still wait for upload. Sealing is done outside the
 * state's lock, while changes to the records are made under it and end with save_outbox. An upload
 * is known by its file id and its queued_ms stamp: queue_upload renews the stamp on each edit, and
 * upload_done and drop_upload compare it to tell a sent edit from a newer one.
 */
#include "offline/state/cloud_cache.h"

#include <algorithm>
#include <set>
#include <system_error>

#include "services/sealed/sealed_file.h"
#include "services/sealed/sealed_write.h"
#include "util/atomic_write.h"
#include "util/read_file.h"

namespace qm::offline {

namespace {

constexpr std::size_t kMaxIdBytes = 64;

// The id becomes part of a file name, so dots and slashes are left out: an id can't name a path
// outside the cache folder.
bool id_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

// Oldest first, the first in id order among equal times. Entries with a queued upload stay, and
// so does the one just written, which its caller is about to open.
void evict(Offline& offline, Outbox& outbox, std::string_view written,
           const std::set<std::string>& shown) {
  // Each turn removes one entry, so a cache two over the limit takes two turns.
  while (outbox.cloud.size() > kMaxCloudEntries) {
    auto oldest = outbox.cloud.end();
    for (auto it = outbox.cloud.begin(); it != outbox.cloud.end(); ++it) {
      if (it->first == written || has_upload(outbox, it->first) || shown.contains(it->first)) {
        continue;
      }
      if (oldest == outbox.cloud.end() || it->second.cached_ms < oldest->second.cached_ms) {
        oldest = it;
      }
    }
    // With every entry exempt the loop has to end here, and the cache stays above its limit for
    // now.
    if (oldest == outbox.cloud.end()) return;
    std::error_code ec;
    std::filesystem::remove(cache_file_of(offline, oldest->first), ec);
    outbox.cloud.erase(oldest);
  }
}

}  // namespace

// The length is counted in bytes: 64 pass, 65 do not, and neither does an empty id.
bool is_cloud_file_id(std::string_view id) {
  return !id.empty() && id.size() <= kMaxIdBytes && std::all_of(id.begin(), id.end(), id_char);
}

std::filesystem::path cache_file_of(const Offline& offline, std::string_view id) {
  return offline.cloud_dir() / (std::string(id) + ".qmcache");
}

std::optional<std::filesystem::path> cloud_cache_path(const OfflineSlot& slot,
                                                      std::string_view id) {
  auto offline = slot.get();
  if (!offline || !is_cloud_file_id(id)) return std::nullopt;
  return cache_file_of(*offline, id);
}

util::Status cache_cloud_copy(const OfflineSlot& slot, std::string_view id, std::string_view name,
                              std::string_view version, std::span<const std::uint8_t> bytes,
                              ShownCopies* shown) {
  auto offline = slot.get();
  if (!offline) return util::fail("not ready");
  auto key = offline->key();
  if (!key) return util::fail("not ready");
  if (!is_cloud_file_id(id)) return util::fail("bad id");
  // Asked before the mutex is taken: the documents' lock comes first.
  std::set<std::string> on_screen;
  if (shown) {
    // Works on a copied list, since cloud_cache_entries takes and releases the lock itself; shows
    // is thus asked with the lock free.
    for (const auto& [cached, entry] : cloud_cache_entries(slot)) {
      if (shown->shows(cache_file_of(*offline, cached))) on_screen.insert(cached);
    }
  }
  // Sealed into a file beside the copy, a piece at a time and before the mutex is taken: a large
  // copy is never held twice, nor would it hold up every other step. Only the rename waits.
  auto sealed = services::prepare_sealed(*key, bytes, cache_file_of(*offline, id));
  if (!sealed) return util::fail(sealed.error());
  auto locked = offline->lock();
  Outbox& outbox = locked->outbox;
  // With an upload queued for this id, the call succeeds without committing, so the copy on disk,
  // which may hold the unsent edit, is not replaced. The check needs the same lock as the commit,
  // or an edit could be queued between them.
  if (has_upload(outbox, id)) return {};
  // The file is put in place before its entry is written; if that fails, the outbox still
  // describes the old copy.
  if (auto written = sealed->commit(); !written) return written;
  outbox.cloud[std::string(id)] =
      CloudEntry{std::string(name), std::string(version), offline->clock().now_ms()};
  evict(*offline, outbox, id, on_screen);
  offline->save_outbox(locked);
  return {};
}

util::Result<util::Bytes> read_offline_copy(const OfflineSlot& slot,
                                            const std::filesystem::path& path) {
  auto offline = slot.get();
  if (!offline) return util::fail("not ready");
  auto key = offline->key();
  if (!key) return util::fail("not ready");
  auto bytes = util::read_file(path);
  if (!bytes) return util::fail(bytes.error());
  auto plain = services::open_sealed(*key, util::as_bytes(*bytes));
  if (!plain) return util::fail("The offline copy could not be read.");
  return std::move(*plain);
}

// Writes the file only: no entry, stamp or queue item changes, so an edit meant for the service
// also needs queue_upload.
util::Status write_sealed_copy(const OfflineSlot& slot, const std::filesystem::path& path,
                               std::span<const std::uint8_t> bytes) {
  auto offline = slot.get();
  if (!offline) return util::fail("not ready");
  auto key = offline->key();
  if (!key) return util::fail("not ready");
  return services::write_sealed(*key, bytes, path);
}

// Keeps one item per file however often it is edited. The first edit records the cached version as
// its base; later ones leave base and name alone and only renew the stamp.
void queue_upload(Offline& offline, std::string_view id, std::string_view name) {
  auto locked = offline.lock();
  Outbox& outbox = locked->outbox;
  const std::uint64_t now = offline.clock().now_ms();
  if (UploadItem* u = find_upload(outbox, id)) {
    u->queued_ms = now;
    // A new edit: the next flush sends it, and asks again should the service still refuse.
    u->conflict = false;
  } else {
    UploadItem item;
    item.file_id = id;
    item.name = name;
    if (auto it = outbox.cloud.find(std::string(id)); it != outbox.cloud.end()) {
      item.base_version = it->second.version;
    }
    item.queued_ms = now;
    outbox.items.emplace_back(std::move(item));
  }
  locked->next_sync = offline.clock().now();
  offline.save_outbox(locked);
}

// Settles an upload that the service accepted as the given version. Without sent_queued_ms the
// file's item is removed whatever its stamp.
void upload_done(Offline& offline, std::string_view id, std::string_view version,
                 std::optional<std::uint64_t> sent_queued_ms) {
  auto locked = offline.lock();
  Outbox& outbox = locked->outbox;
  std::erase_if(outbox.items, [&](OutboxItem& item) {
    auto* u = std::get_if<UploadItem>(&item);
    if (!u || u->file_id != id) return false;
    // An edit made during the transfer has a newer stamp: sent with 1000, now 2000, so the item
    // stays queued. Its base moves to the version just stored, or the next upload would be
    // compared with an outdated one.
    if (sent_queued_ms && u->queued_ms != *sent_queued_ms) {
      u->base_version = version;
      u->conflict = false;
      return false;
    }
    return true;
  });
  if (auto it = outbox.cloud.find(std::string(id)); it != outbox.cloud.end()) {
    it->second.version = version;
    // The fresh time also makes this entry the youngest when evict looks for the oldest.
    it->second.cached_ms = offline.clock().now_ms();
  }
  offline.save_outbox(locked);
}

// Id and stamp must both match, so an edit queued after the caller read the stamp is kept.
void drop_upload(Offline& offline, std::string_view id, std::uint64_t queued_ms) {
  auto locked = offline.lock();
  std::erase_if(locked->outbox.items, [&](const OutboxItem& item) {
    const auto* u = std::get_if<UploadItem>(&item);
    return u && u->file_id == id && u->queued_ms == queued_ms;
  });
  offline.save_outbox(locked);
}

// Sets or clears the flag without touching the stamp; queue_upload clears it on the next edit.
void mark_conflict(Offline& offline, std::string_view id, bool conflict) {
  auto locked = offline.lock();
  for (OutboxItem& item : locked->outbox.items) {
    auto* u = std::get_if<UploadItem>(&item);
    if (u && u->file_id == id) u->conflict = conflict;
  }
  offline.save_outbox(locked);
}

// The pairs are copied while the lock is held, so the caller can walk them freely, though they may
// be out of date by then.
std::vector<std::pair<std::string, CloudEntry>> cloud_cache_entries(const OfflineSlot& slot) {
  auto offline = slot.get();
  if (!offline) return {};
  auto locked = offline->lock();
  return {locked->outbox.cloud.begin(), locked->outbox.cloud.end()};
}

}  // namespace qm::offline
