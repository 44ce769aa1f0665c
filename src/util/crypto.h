#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace qm::util {

using Bytes = std::vector<std::uint8_t>;
using Sha256Digest = std::array<std::uint8_t, 32>;

inline std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Fills `out` from the operating system's cryptographic random source. Answers false when that
// source fails; there is deliberately no weaker fallback (a repeated nonce breaks AES-GCM).
[[nodiscard]] bool fill_random(std::span<std::uint8_t> out);
std::optional<Bytes> random_bytes(std::size_t n);

// Frees the calling thread's crypto library state (its random generators) now instead of when
// the thread has ended: for a thread whose end others learn from a count it lowers, since the
// process may end between the count and the thread's own end.
void release_thread_crypto();

// Replaces the random source, for tests of the failure path. nullptr restores the real one.
using RandomSource = bool (*)(std::span<std::uint8_t> out);
void set_random_source_for_testing(RandomSource source);

// Restores the real random source when it goes out of scope.
class ScopedRandomSource {
 public:
  explicit ScopedRandomSource(RandomSource source) { set_random_source_for_testing(source); }
  ~ScopedRandomSource() { set_random_source_for_testing(nullptr); }
  ScopedRandomSource(const ScopedRandomSource&) = delete;
  ScopedRandomSource& operator=(const ScopedRandomSource&) = delete;
};

Sha256Digest sha256(std::span<const std::uint8_t> data);
inline Sha256Digest sha256(std::string_view data) {
  return sha256(as_bytes(data));
}

// SHA-256 of data fed piece by piece, for files too large to hold.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void update(std::span<const std::uint8_t> data);
  // The digest of everything fed; the object is spent afterwards.
  Sha256Digest finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

Sha256Digest hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data);

// Equal length and equal bytes, in time that depends only on the lengths.
bool constant_time_equal(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

inline constexpr std::size_t kAesKeySize = 32;
inline constexpr std::size_t kGcmNonceSize = 12;
inline constexpr std::size_t kGcmTagSize = 16;

using AesKey = std::array<std::uint8_t, kAesKeySize>;
using GcmNonce = std::array<std::uint8_t, kGcmNonceSize>;
using GcmTag = std::array<std::uint8_t, kGcmTagSize>;

// A nonce never handed out before by this process: a random value drawn once per thread (again
// after a fork) with a counter folded into its last eight bytes, so that a seal does not wait for
// the random source. Uniqueness across processes rests on the random draw, as for a nonce drawn
// whole. False when the random source fails; with a test source set, every nonce comes from it.
[[nodiscard]] bool next_gcm_nonce(GcmNonce& nonce);

// AES-256-GCM with a 96-bit nonce and a 128-bit tag. `out` must be as long as the input; it may
// be the same buffer. Encryption answers false only when the library fails.
[[nodiscard]] bool aes256gcm_encrypt(const AesKey& key, const GcmNonce& nonce,
                                     std::span<const std::uint8_t> aad,
                                     std::span<const std::uint8_t> plaintext,
                                     std::span<std::uint8_t> out, GcmTag& tag);

// Answers false when the tag does not verify; `out` must then not be used (it is wiped).
[[nodiscard]] bool aes256gcm_decrypt(const AesKey& key, const GcmNonce& nonce,
                                     std::span<const std::uint8_t> aad,
                                     std::span<const std::uint8_t> ciphertext, const GcmTag& tag,
                                     std::span<std::uint8_t> out);

// The same two writing into `out` from `at` on (at most its size), which is then cut or grown to
// end with the result: the bytes it held are overwritten in place, the rest appended, never
// zero-filled first (a fresh buffer of many megabytes costs more to fill than to encrypt). `out`
// must not overlap the input. On failure it is cut back to `at` (a failed decryption wipes what
// it wrote first).
[[nodiscard]] bool aes256gcm_encrypt_at(const AesKey& key, const GcmNonce& nonce,
                                        std::span<const std::uint8_t> aad,
                                        std::span<const std::uint8_t> plaintext, Bytes& out,
                                        std::size_t at, GcmTag& tag);
[[nodiscard]] bool aes256gcm_decrypt_at(const AesKey& key, const GcmNonce& nonce,
                                        std::span<const std::uint8_t> aad,
                                        std::span<const std::uint8_t> ciphertext, const GcmTag& tag,
                                        Bytes& out, std::size_t at);

}  // namespace qm::util
