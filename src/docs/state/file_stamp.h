#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace qm::docs {

// The fingerprint of a local document file as last read or written, by which other programs'
// changes are told from this one's own writes.
struct FileStamp {
  std::uint64_t size = 0;
  std::array<std::uint8_t, 32> sha256{};
  std::optional<std::int64_t> modified;  // file time, compared for equality only
  bool operator==(const FileStamp&) const = default;
};

}  // namespace qm::docs
