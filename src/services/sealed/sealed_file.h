#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "services/sealed/offline_key.h"
#include "util/crypto.h"

namespace qm::services {

// A whole sealed file: magic, nonce, AES-256-GCM ciphertext, tag.
using SealedBlob = util::Bytes;

inline constexpr std::string_view kSealedMagic = "QMS1";
inline constexpr std::size_t kSealedNonceOffset = 4;
inline constexpr std::size_t kSealedHeaderSize = kSealedNonceOffset + util::kGcmNonceSize;
inline constexpr std::size_t kSealedOverhead = kSealedHeaderSize + util::kGcmTagSize;
// Associated data of every seal and open; never stored in the blob.
inline constexpr std::string_view kSealedLabel = "qm.sealed1";
static_assert(kSealedLabel.size() == 10);

// None when the random source or the cipher fails: a nonce that might repeat is never used,
// and callers treat this as a failed write.
std::optional<SealedBlob> seal(const OfflineKey& key, std::span<const std::uint8_t> plaintext);

// None for every fault alike (too short, wrong magic, wrong key, altered bytes); never a
// partial plaintext.
std::optional<util::Bytes> open_sealed(const OfflineKey& key, std::span<const std::uint8_t> blob);

// The same two into a buffer the caller keeps from call to call. A fresh buffer of many
// megabytes costs a page fault per 4 KiB, several times the cipher's own time; a kept one is
// written at memory speed. The buffer is resized to the result and must not overlap the input.
// Both answer false exactly where the two above answer none, and leave the buffer empty then.
[[nodiscard]] bool seal_into(const OfflineKey& key, std::span<const std::uint8_t> plaintext,
                             SealedBlob& blob);
[[nodiscard]] bool open_sealed_into(const OfflineKey& key, std::span<const std::uint8_t> blob,
                                    util::Bytes& plaintext);

}  // namespace qm::services
