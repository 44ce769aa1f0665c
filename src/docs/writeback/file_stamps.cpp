/*
 * Takes the stamp of a file (size, modification time, SHA-256) and compares a stored one with what
 * is on disk. The cheap metadata is read first, and the content is hashed only when it leaves the
 * question open. File system errors come back as failures or as no stamp, not as exceptions.
 */
#include "docs/writeback/file_stamps.h"

#include <array>
#include <fstream>
#include <system_error>

#include "util/crypto.h"

namespace qm::docs {
namespace {

struct Meta {
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // file time, nanoseconds on this platform
};

util::Result<Meta> meta_of(const std::filesystem::path& path) {
  std::error_code ec;
  Meta m;
  m.size = std::filesystem::file_size(path, ec);
  if (ec) return util::fail(ec.message());
  m.modified = std::filesystem::last_write_time(path, ec).time_since_epoch().count();
  if (ec) return util::fail(ec.message());
  return m;
}

}  // namespace

util::Result<FileStamp> file_stamp_of(const std::filesystem::path& path) {
  auto meta = meta_of(path);
  if (!meta) return util::fail(meta.error());
  std::ifstream in(path, std::ios::binary);
  if (!in) return util::fail("the file could not be read");
  // Hashed as it is read: a file of any size costs one buffer.
  util::Sha256 hash;
  std::uint64_t size = 0;
  std::array<char, 65536> chunk;
  // A short last read sets the stream's fail state but still counts its bytes: 70,000 bytes come
  // as 65,536 and then 4,464, and the loop ends.
  while (in) {
    in.read(chunk.data(), chunk.size());
    const auto got = static_cast<std::size_t>(in.gcount());
    hash.update(std::span(reinterpret_cast<const std::uint8_t*>(chunk.data()), got));
    size += got;
  }
  if (in.bad()) return util::fail("the file could not be read");
  FileStamp stamp;
  stamp.size = size;
  stamp.sha256 = hash.finish();
  // The time was taken before the content was read, so a write during the read leaves an older
  // time here and the next comparison looks at the content again.
  stamp.modified = meta->modified;
  return stamp;
}

std::optional<FileStamp> stamp_of_written(const std::filesystem::path& path,
                                          std::span<const std::uint8_t> bytes) {
  return stamp_of_written(path, util::sha256(bytes));
}

std::optional<FileStamp> stamp_of_written(const std::filesystem::path& path,
                                          const util::Sha256Digest& sha256) {
  auto meta = meta_of(path);
  if (!meta) return std::nullopt;
  FileStamp stamp;
  stamp.size = meta->size;
  stamp.modified = meta->modified;
  stamp.sha256 = sha256;
  return stamp;
}

util::Result<StampCheck> file_stamp_changed(const std::filesystem::path& path,
                                            const FileStamp& stored) {
  auto meta = meta_of(path);
  if (!meta) return util::fail(meta.error());
  // A stamp stored without a time can't take this shortcut and goes on to the checks below.
  if (meta->size == stored.size && stored.modified && *stored.modified == meta->modified)
    return StampCheck{};
  // Larger than a document may be read: changed, whatever it holds, without reading it.
  if (meta->size > kMaxStampedBytes) return StampCheck{StampChange::changed, std::nullopt};
  auto fresh = file_stamp_of(path);
  if (!fresh) return util::fail(fresh.error());
  // Only the time differs here; the fresh stamp lets the caller store it and skip the hashing next
  // time.
  if (fresh->sha256 == stored.sha256) return StampCheck{StampChange::same_content, *fresh};
  return StampCheck{StampChange::changed, std::nullopt};
}

}  // namespace qm::docs
