#include "services/sealed/sealed_file.h"

#include <algorithm>
#include <cstring>

namespace qm::services {

std::optional<SealedBlob> seal(const OfflineKey& key, std::span<const std::uint8_t> plaintext) {
  util::GcmNonce nonce;
  if (!util::fill_random(nonce)) return std::nullopt;
  SealedBlob blob(plaintext.size() + kSealedOverhead);
  std::memcpy(blob.data(), kSealedMagic.data(), kSealedMagic.size());
  std::copy(nonce.begin(), nonce.end(), blob.begin() + kSealedNonceOffset);
  auto body = std::span(blob).subspan(kSealedHeaderSize, plaintext.size());
  util::GcmTag tag;
  if (!util::aes256gcm_encrypt(key, nonce, util::as_bytes(kSealedLabel), plaintext, body, tag)) {
    return std::nullopt;
  }
  std::copy(tag.begin(), tag.end(), blob.end() - util::kGcmTagSize);
  return blob;
}

std::optional<util::Bytes> open_sealed(const OfflineKey& key, std::span<const std::uint8_t> blob) {
  if (blob.size() < kSealedOverhead) return std::nullopt;
  if (std::memcmp(blob.data(), kSealedMagic.data(), kSealedMagic.size()) != 0) return std::nullopt;
  util::GcmNonce nonce;
  std::copy_n(blob.begin() + kSealedNonceOffset, nonce.size(), nonce.begin());
  util::GcmTag tag;
  std::copy_n(blob.end() - util::kGcmTagSize, tag.size(), tag.begin());
  auto ciphertext = blob.subspan(kSealedHeaderSize, blob.size() - kSealedOverhead);
  util::Bytes plaintext(ciphertext.size());
  if (!util::aes256gcm_decrypt(key, nonce, util::as_bytes(kSealedLabel), ciphertext, tag,
                               plaintext)) {
    return std::nullopt;
  }
  return plaintext;
}

}  // namespace qm::services
