#include "services/sealed/sealed_file.h"

#include <algorithm>
#include <cstring>

namespace qm::services {

bool seal_into(const OfflineKey& key, std::span<const std::uint8_t> plaintext, SealedBlob& blob) {
  util::GcmNonce nonce;
  if (!util::fill_random(nonce)) {
    blob.clear();
    return false;
  }
  blob.resize(plaintext.size() + kSealedOverhead);
  std::memcpy(blob.data(), kSealedMagic.data(), kSealedMagic.size());
  std::copy(nonce.begin(), nonce.end(), blob.begin() + kSealedNonceOffset);
  auto body = std::span(blob).subspan(kSealedHeaderSize, plaintext.size());
  util::GcmTag tag;
  if (!util::aes256gcm_encrypt(key, nonce, util::as_bytes(kSealedLabel), plaintext, body, tag)) {
    blob.clear();
    return false;
  }
  std::copy(tag.begin(), tag.end(), blob.end() - util::kGcmTagSize);
  return true;
}

bool open_sealed_into(const OfflineKey& key, std::span<const std::uint8_t> blob,
                      util::Bytes& plaintext) {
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
  // resize writes only the bytes beyond the old size: a kept buffer is written once.
  plaintext.resize(ciphertext.size());
  if (!util::aes256gcm_decrypt(key, nonce, util::as_bytes(kSealedLabel), ciphertext, tag,
                               plaintext)) {
    plaintext.clear();  // already wiped
    return false;
  }
  return true;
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
