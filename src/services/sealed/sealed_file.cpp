/*
 * Seals a plaintext into one in-memory blob and opens it again. The work is done by the two
 * functions that fill a caller's buffer; the two that return an optional wrap them with a fresh
 * one. Sealing and opening must agree on the header layout and the label, since a different label
 * fails authentication just as a wrong key does.
 */
#include "services/sealed/sealed_file.h"

#include <algorithm>
#include <cstring>

#include "util/byte_room.h"

namespace qm::services {

// A kept buffer is written over where it reaches and grown beyond that; nothing is written
// twice.
bool seal_into(const OfflineKey& key, std::span<const std::uint8_t> plaintext, SealedBlob& blob) {
  util::GcmNonce nonce;
  if (!util::next_gcm_nonce(nonce)) {
    blob.clear();
    return false;
  }
  util::reserve_room(blob, plaintext.size() + kSealedOverhead);
  // Only grows: a longer kept buffer keeps its size here and has its header overwritten.
  if (blob.size() < kSealedHeaderSize) blob.resize(kSealedHeaderSize);
  std::memcpy(blob.data(), kSealedMagic.data(), kSealedMagic.size());
  std::copy(nonce.begin(), nonce.end(), blob.begin() + kSealedNonceOffset);
  util::GcmTag tag;
  if (!util::aes256gcm_encrypt_at(key, nonce, util::as_bytes(kSealedLabel), plaintext, blob,
                                  kSealedHeaderSize, tag)) {
    blob.clear();
    return false;
  }
  // Lands right behind the ciphertext only because the encryption leaves the blob ending there,
  // even when the kept buffer was longer.
  blob.insert(blob.end(), tag.begin(), tag.end());
  return true;
}

bool open_sealed_into(const OfflineKey& key, std::span<const std::uint8_t> blob,
                      util::Bytes& plaintext) {
  // The size test comes first because the reads and the subtraction below rely on it. A blob of
  // exactly kSealedOverhead bytes passes and stands for an empty plaintext.
  if (blob.size() < kSealedOverhead ||
      std::memcmp(blob.data(), kSealedMagic.data(), kSealedMagic.size()) != 0) {
    plaintext.clear();
    return false;
  }
  util::GcmNonce nonce;
  std::copy_n(blob.begin() + kSealedNonceOffset, nonce.size(), nonce.begin());
  util::GcmTag tag;
  std::copy_n(blob.end() - util::kGcmTagSize, tag.size(), tag.begin());
  auto ciphertext = blob.subspan(kSealedHeaderSize, blob.size() - kSealedOverhead);
  util::reserve_room(plaintext, ciphertext.size());
  // A failed open wipes what it wrote and leaves the buffer empty.
  return util::aes256gcm_decrypt_at(key, nonce, util::as_bytes(kSealedLabel), ciphertext, tag,
                                    plaintext, 0);
}

std::optional<SealedBlob> seal(const OfflineKey& key, std::span<const std::uint8_t> plaintext) {
  SealedBlob blob;
  if (!seal_into(key, plaintext, blob)) return std::nullopt;
  return blob;
}

std::optional<util::Bytes> open_sealed(const OfflineKey& key, std::span<const std::uint8_t> blob) {
  util::Bytes plaintext;
  if (!open_sealed_into(key, blob, plaintext)) return std::nullopt;
  return plaintext;
}

}  // namespace qm::services
