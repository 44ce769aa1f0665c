#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "services/sealed/offline_key.h"
#include "util/atomic_write_pieces.h"
#include "util/result.h"

namespace qm::services {

// Seals `plaintext` into the file at `path` as `atomic_write` writes it: the file holds the blob
// `seal` makes, but the ciphertext goes to the file a piece at a time, so that a large copy is
// never held twice. The error is the system's text, or "seal failed" when the random source or
// the cipher fails.
util::Status write_sealed(const OfflineKey& key, std::span<const std::uint8_t> plaintext,
                          const std::filesystem::path& path);

// The same, up to the rename: the sealed file waits beside the target until its commit, so that
// the sealing and the flush can run before a lock is taken and only the rename under it.
util::Result<util::PreparedWrite> prepare_sealed(const OfflineKey& key,
                                                 std::span<const std::uint8_t> plaintext,
                                                 const std::filesystem::path& path);

}  // namespace qm::services
