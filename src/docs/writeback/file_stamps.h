#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "docs/state/file_stamp.h"
#include "util/crypto.h"
#include "util/result.h"

namespace qm::docs {

// The most a document's file may hold for it to be read again (as the page reads it).
inline constexpr std::uint64_t kMaxStampedBytes = 52'428'800;  // 50 MiB

// Size, SHA-256 of the whole file and its modification time. Reads the file: blocking pool.
util::Result<FileStamp> file_stamp_of(const std::filesystem::path& path);

// The stamp of bytes just written to `path`: the file's size and time, the hash of the bytes
// (the same content, without reading it back; a writer in between shows as another size or
// hash). None when the file's metadata cannot be read.
std::optional<FileStamp> stamp_of_written(const std::filesystem::path& path,
                                          std::span<const std::uint8_t> bytes);
// The same, with the bytes' SHA-256 already known.
std::optional<FileStamp> stamp_of_written(const std::filesystem::path& path,
                                          const util::Sha256Digest& sha256);

enum class StampChange { unchanged, same_content, changed };
struct StampCheck {
  StampChange change = StampChange::unchanged;
  std::optional<FileStamp> fresh;  // for same_content
};
// Whether another program changed the file since `stored`: equal size and modification time say
// unchanged without reading it; otherwise the content decides, and a file past the read limit
// counts as changed unread. Blocking pool.
util::Result<StampCheck> file_stamp_changed(const std::filesystem::path& path,
                                            const FileStamp& stored);

}  // namespace qm::docs
