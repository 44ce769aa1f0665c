#pragma once

#include <memory>
#include <span>

#include "util/crypto.h"

namespace qm::util {

// AES-256-GCM encryption a piece at a time: the pieces' ciphertexts joined, and the tag, are
// those of aes256gcm_encrypt over the pieces joined. For a file too large to hold twice.
class GcmEncryption {
 public:
  GcmEncryption(const AesKey& key, const GcmNonce& nonce, std::span<const std::uint8_t> aad);
  ~GcmEncryption();
  GcmEncryption(const GcmEncryption&) = delete;
  GcmEncryption& operator=(const GcmEncryption&) = delete;

  // `out` as long as `in`. False when the library fails; the encryption is then spoilt.
  [[nodiscard]] bool update(std::span<const std::uint8_t> in, std::span<std::uint8_t> out);
  // Once, after the last piece.
  [[nodiscard]] bool finish(GcmTag& tag);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qm::util
