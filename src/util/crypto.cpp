#include "util/crypto.h"
#include "util/gcm_stream.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <pthread.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <memory>
#include <mutex>

namespace qm::util {

namespace {

std::atomic<RandomSource> g_random_source{nullptr};

// OpenSSL takes int lengths; larger inputs go through in pieces of this size.
constexpr std::size_t kChunk = std::size_t{1} << 30;

bool openssl_random(std::span<std::uint8_t> out) {
  while (!out.empty()) {
    std::size_t n = std::min(out.size(), kChunk);
    if (RAND_bytes(out.data(), static_cast<int>(n)) != 1) return false;
    out = out.subspan(n);
  }
  return true;
}

// Bumped in the child of every fork, whose threads must not go on with their parent's nonces.
std::atomic<std::uint64_t> g_fork_generation{1};

void count_fork() {
  g_fork_generation.fetch_add(1);
}

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// Feeds `in` through the cipher into `out` piece by piece; for AAD `out` is null.
template <typename Update>
bool update_in_pieces(Update update, EVP_CIPHER_CTX* ctx, std::uint8_t* out,
                      std::span<const std::uint8_t> in) {
  while (!in.empty()) {
    std::size_t n = std::min(in.size(), kChunk);
    int written = 0;
    if (update(ctx, out, &written, in.data(), static_cast<int>(n)) != 1) return false;
    if (out != nullptr) {
      if (static_cast<std::size_t>(written) != n) return false;
      out += n;
    }
    in = in.subspan(n);
  }
  return true;
}

// Looked up once: the implicit lookup behind EVP_aes_256_gcm() on every call costs more than
// the cipher takes for a small file.
const EVP_CIPHER* aes256gcm() {
  static EVP_CIPHER* const fetched = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
  return fetched != nullptr ? fetched : EVP_aes_256_gcm();
}

CipherCtx begin_gcm(bool encrypt, const AesKey& key, const GcmNonce& nonce,
                    std::span<const std::uint8_t> aad) {
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return ctx;
  if (EVP_CipherInit_ex(ctx.get(), aes256gcm(), nullptr, key.data(), nonce.data(),
                        encrypt ? 1 : 0) != 1 ||
      !update_in_pieces(EVP_CipherUpdate, ctx.get(), nullptr, aad)) {
    ctx.reset();
  }
  return ctx;
}

// A context of the thread for each direction, keyed for the last key it was used with. Setting a
// key expands it and derives the hash key, and a fresh context is allocated and wiped besides:
// together more than the cipher takes for a small file. A call with the same key sets only the
// nonce, which starts the cipher afresh. The key schedule is wiped when the thread ends.
class KeptGcm {
 public:
  KeptGcm() = default;
  KeptGcm(const KeptGcm&) = delete;
  KeptGcm& operator=(const KeptGcm&) = delete;
  ~KeptGcm() { OPENSSL_cleanse(key_.data(), key_.size()); }

  // The context ready for the text after `aad`; null when the library fails.
  EVP_CIPHER_CTX* begin(bool encrypt, const AesKey& key, const GcmNonce& nonce,
                        std::span<const std::uint8_t> aad) {
    if (!ctx_) ctx_.reset(EVP_CIPHER_CTX_new());
    if (!ctx_) return nullptr;
    const bool same = keyed_ && CRYPTO_memcmp(key_.data(), key.data(), key.size()) == 0;
    if (EVP_CipherInit_ex(ctx_.get(), same ? nullptr : aes256gcm(), nullptr,
                          same ? nullptr : key.data(), nonce.data(), encrypt ? 1 : 0) != 1) {
      keyed_ = false;
      return nullptr;
    }
    if (!same) {
      key_ = key;
      keyed_ = true;
    }
    if (!update_in_pieces(EVP_CipherUpdate, ctx_.get(), nullptr, aad)) return nullptr;
    return ctx_.get();
  }

 private:
  CipherCtx ctx_;
  AesKey key_{};
  bool keyed_ = false;
};

EVP_CIPHER_CTX* begin_kept_gcm(bool encrypt, const AesKey& key, const GcmNonce& nonce,
                               std::span<const std::uint8_t> aad) {
  thread_local std::array<KeptGcm, 2> kept;
  return kept[encrypt ? 1 : 0].begin(encrypt, key, nonce, aad);
}

// Writes the cipher's output of `in` into `out` from `at` on, which must not be past its end:
// over the bytes `out` already holds in place, and beyond them appended a piece at a time from a
// buffer small enough to stay in the cache, so that no byte is written twice.
bool update_at(EVP_CIPHER_CTX* ctx, std::span<const std::uint8_t> in, Bytes& out, std::size_t at,
               bool encrypt) {
  out.resize(std::min(out.size(), at + in.size()));  // only ever shrinks: nothing is filled
  const std::size_t direct = out.size() - at;
  if (!update_in_pieces(EVP_CipherUpdate, ctx, out.data() + at, in.first(direct))) return false;
  in = in.subspan(direct);
  std::array<std::uint8_t, 16 * 1024> piece;
  const std::size_t used = std::min(in.size(), piece.size());
  bool ok = true;
  while (ok && !in.empty()) {
    const std::size_t n = std::min(in.size(), piece.size());
    int written = 0;
    ok = EVP_CipherUpdate(ctx, piece.data(), &written, in.data(), static_cast<int>(n)) == 1 &&
         static_cast<std::size_t>(written) == n;
    if (ok) out.insert(out.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(n));
    in = in.subspan(n);
  }
  if (!encrypt) OPENSSL_cleanse(piece.data(), used);  // a decryption leaves plaintext here
  return ok;
}

bool finish_encrypt(EVP_CIPHER_CTX* ctx, GcmTag& tag) {
  int final_len = 0;
  std::uint8_t final_block[16];
  if (EVP_EncryptFinal_ex(ctx, final_block, &final_len) != 1 || final_len != 0) return false;
  return EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(tag.size()), tag.data()) ==
         1;
}

bool finish_decrypt(EVP_CIPHER_CTX* ctx, const GcmTag& tag) {
  GcmTag tag_copy = tag;  // OpenSSL takes the tag by non-const pointer
  if (EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(tag_copy.size()),
                          tag_copy.data()) != 1) {
    return false;
  }
  int final_len = 0;
  std::uint8_t final_block[16];
  return EVP_DecryptFinal_ex(ctx, final_block, &final_len) == 1 && final_len == 0;
}

}  // namespace

bool next_gcm_nonce(GcmNonce& nonce) {
  if (RandomSource source = g_random_source.load()) return source(nonce);
  // A draw serves this many nonces; far below the 2^64 the counter could count.
  constexpr std::uint64_t kPerDraw = std::uint64_t{1} << 32;
  struct State {
    GcmNonce base{};
    std::uint64_t generation = 0;  // 0: nothing drawn yet
    std::uint64_t used = 0;
  };
  static std::once_flag watch_forks;
  std::call_once(watch_forks, [] { pthread_atfork(nullptr, nullptr, count_fork); });
  thread_local State state;
  const std::uint64_t generation = g_fork_generation.load();
  if (state.generation != generation || state.used == kPerDraw) {
    if (!openssl_random(state.base)) {
      state.generation = 0;
      return false;
    }
    state.generation = generation;
    state.used = 0;
  }
  nonce = state.base;
  const std::uint64_t count = state.used++;
  for (std::size_t i = 0; i < 8; ++i) {
    nonce[nonce.size() - 1 - i] ^= static_cast<std::uint8_t>(count >> (8 * i));
  }
  return true;
}

bool fill_random(std::span<std::uint8_t> out) {
  if (RandomSource source = g_random_source.load()) return source(out);
  return openssl_random(out);
}

void release_thread_crypto() {
  OPENSSL_thread_stop();
}

std::optional<Bytes> random_bytes(std::size_t n) {
  Bytes out(n);
  if (!fill_random(out)) return std::nullopt;
  return out;
}

void set_random_source_for_testing(RandomSource source) {
  g_random_source.store(source);
}

Sha256Digest sha256(std::span<const std::uint8_t> data) {
  Sha256Digest digest{};
  // One-shot SHA256() handles any size_t length.
  SHA256(data.data(), data.size(), digest.data());
  return digest;
}

struct Sha256::Impl {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~Impl() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) {
  EVP_DigestInit_ex(impl_->ctx, EVP_sha256(), nullptr);
}

Sha256::~Sha256() = default;

void Sha256::update(std::span<const std::uint8_t> data) {
  EVP_DigestUpdate(impl_->ctx, data.data(), data.size());
}

Sha256Digest Sha256::finish() {
  Sha256Digest digest{};
  unsigned int len = 0;
  EVP_DigestFinal_ex(impl_->ctx, digest.data(), &len);
  return digest;
}

Sha256Digest hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data) {
  Sha256Digest mac{};
  unsigned int len = 0;
  static const std::uint8_t kEmpty = 0;
  HMAC(EVP_sha256(), key.empty() ? &kEmpty : key.data(), static_cast<int>(key.size()),
       data.empty() ? &kEmpty : data.data(), data.size(), mac.data(), &len);
  return mac;
}

bool constant_time_equal(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool aes256gcm_encrypt(const AesKey& key, const GcmNonce& nonce, std::span<const std::uint8_t> aad,
                       std::span<const std::uint8_t> plaintext, std::span<std::uint8_t> out,
                       GcmTag& tag) {
  if (out.size() != plaintext.size()) return false;
  EVP_CIPHER_CTX* ctx = begin_kept_gcm(true, key, nonce, aad);
  return ctx && update_in_pieces(EVP_EncryptUpdate, ctx, out.data(), plaintext) &&
         finish_encrypt(ctx, tag);
}

bool aes256gcm_decrypt(const AesKey& key, const GcmNonce& nonce, std::span<const std::uint8_t> aad,
                       std::span<const std::uint8_t> ciphertext, const GcmTag& tag,
                       std::span<std::uint8_t> out) {
  if (out.size() != ciphertext.size()) return false;
  EVP_CIPHER_CTX* ctx = begin_kept_gcm(false, key, nonce, aad);
  if (ctx && update_in_pieces(EVP_DecryptUpdate, ctx, out.data(), ciphertext) &&
      finish_decrypt(ctx, tag)) {
    return true;
  }
  OPENSSL_cleanse(out.data(), out.size());
  return false;
}

bool aes256gcm_encrypt_at(const AesKey& key, const GcmNonce& nonce,
                          std::span<const std::uint8_t> aad,
                          std::span<const std::uint8_t> plaintext, Bytes& out, std::size_t at,
                          GcmTag& tag) {
  if (at > out.size()) return false;
  EVP_CIPHER_CTX* ctx = begin_kept_gcm(true, key, nonce, aad);
  if (ctx && update_at(ctx, plaintext, out, at, true) && finish_encrypt(ctx, tag)) {
    return true;
  }
  out.resize(at);
  return false;
}

bool aes256gcm_decrypt_at(const AesKey& key, const GcmNonce& nonce,
                          std::span<const std::uint8_t> aad,
                          std::span<const std::uint8_t> ciphertext, const GcmTag& tag, Bytes& out,
                          std::size_t at) {
  if (at > out.size()) return false;
  EVP_CIPHER_CTX* ctx = begin_kept_gcm(false, key, nonce, aad);
  if (ctx && update_at(ctx, ciphertext, out, at, false) && finish_decrypt(ctx, tag)) {
    return true;
  }
  OPENSSL_cleanse(out.data() + at, out.size() - at);
  out.resize(at);
  return false;
}

struct GcmEncryption::Impl {
  CipherCtx ctx;
};

GcmEncryption::GcmEncryption(const AesKey& key, const GcmNonce& nonce,
                             std::span<const std::uint8_t> aad)
    : impl_(std::make_unique<Impl>(Impl{begin_gcm(true, key, nonce, aad)})) {}

GcmEncryption::~GcmEncryption() = default;

bool GcmEncryption::update(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
  if (!impl_->ctx || out.size() != in.size()) return false;
  if (update_in_pieces(EVP_EncryptUpdate, impl_->ctx.get(), out.data(), in)) return true;
  impl_->ctx.reset();
  return false;
}

bool GcmEncryption::finish(GcmTag& tag) {
  const bool ok = impl_->ctx && finish_encrypt(impl_->ctx.get(), tag);
  impl_->ctx.reset();
  return ok;
}

}  // namespace qm::util
