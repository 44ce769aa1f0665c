#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "offline/api/offline_copies.h"
#include "offline/state/offline.h"
#include "util/crypto.h"
#include "util/result.h"

namespace qm::offline {

// 1 to 64 ASCII letters, numerals, "-" and "_": the only ids that name a cache file or go into
// a service URL.
bool is_cloud_file_id(std::string_view id);

// The cache file of an id in the "cloud" folder, unchecked.
std::filesystem::path cache_file_of(const Offline& offline, std::string_view id);

// The cache file of a valid id; none before the state exists or for any other id.
std::optional<std::filesystem::path> cloud_cache_path(const OfflineSlot& slot, std::string_view id);

// Keeps a service copy: sealed into its cache file, its index entry set, the oldest entries
// evicted down to 20 (never one whose file has a queued upload: that file is the only copy of
// the edit). A file with a queued upload is left as it is, with success. Errors: "not ready",
// "bad id", or the write's text.
// Copies that `shown` names stay too: a window shows them, and its next save needs the version
// its edit starts from.
util::Status cache_cloud_copy(const OfflineSlot& slot, std::string_view id, std::string_view name,
                              std::string_view version, std::span<const std::uint8_t> bytes,
                              ShownCopies* shown = nullptr);

// The opened bytes of a sealed file: "not ready", the read's text, or "The offline copy could
// not be read.".
util::Result<util::Bytes> read_offline_copy(const OfflineSlot& slot,
                                            const std::filesystem::path& path);

// Seals `bytes` into `path` (a document's write-back of its offline copy): "not ready" without
// the state or its key.
util::Status write_sealed_copy(const OfflineSlot& slot, const std::filesystem::path& path,
                               std::span<const std::uint8_t> bytes);

// The offline copy of `id` changed: its upload is refreshed (and its conflict mark cleared), or
// one is appended with the cached version as base; the next pass is due now and the queue is
// saved.
void queue_upload(Offline& offline, std::string_view id, std::string_view name);

// The service holds the cached bytes of `id` under `version`: its uploads are dropped and its
// index entry (when it has one) takes that version and the time. With `sent_queued_ms` (a flush),
// an upload queued again since it was sent stays, with that version as its new base.
void upload_done(Offline& offline, std::string_view id, std::string_view version,
                 std::optional<std::uint64_t> sent_queued_ms = std::nullopt);

// The upload of `id` queued at `queued_ms` goes (one queued since stays); the queue is saved.
void drop_upload(Offline& offline, std::string_view id, std::uint64_t queued_ms);

// Sets or clears the conflict mark of the file's uploads and saves the queue: a marked upload is
// not sent until the person's answer is carried out or fails.
void mark_conflict(Offline& offline, std::string_view id, bool conflict);

// The index in file-id order; empty before the state exists.
std::vector<std::pair<std::string, CloudEntry>> cloud_cache_entries(const OfflineSlot& slot);

}  // namespace qm::offline
