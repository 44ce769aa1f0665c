#include "util/crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <memory>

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

}  // namespace

bool fill_random(std::span<std::uint8_t> out) {
  if (RandomSource source = g_random_source.load()) return source(out);
  return openssl_random(out);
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
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return false;
  if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce.data()) != 1) {
    return false;
  }
  if (!update_in_pieces(EVP_EncryptUpdate, ctx.get(), nullptr, aad)) return false;
  if (!update_in_pieces(EVP_EncryptUpdate, ctx.get(), out.data(), plaintext)) return false;
  int final_len = 0;
  std::uint8_t final_block[16];
  if (EVP_EncryptFinal_ex(ctx.get(), final_block, &final_len) != 1 || final_len != 0) return false;
  return EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(tag.size()),
                             tag.data()) == 1;
}

bool aes256gcm_decrypt(const AesKey& key, const GcmNonce& nonce, std::span<const std::uint8_t> aad,
                       std::span<const std::uint8_t> ciphertext, const GcmTag& tag,
                       std::span<std::uint8_t> out) {
  if (out.size() != ciphertext.size()) return false;
  auto fail = [&] {
    OPENSSL_cleanse(out.data(), out.size());
    return false;
  };
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return fail();
  if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce.data()) != 1) {
    return fail();
  }
  if (!update_in_pieces(EVP_DecryptUpdate, ctx.get(), nullptr, aad)) return fail();
  if (!update_in_pieces(EVP_DecryptUpdate, ctx.get(), out.data(), ciphertext)) return fail();
  GcmTag tag_copy = tag;  // OpenSSL takes the tag by non-const pointer
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tag_copy.size()),
                          tag_copy.data()) != 1) {
    return fail();
  }
  int final_len = 0;
  std::uint8_t final_block[16];
  if (EVP_DecryptFinal_ex(ctx.get(), final_block, &final_len) != 1 || final_len != 0) {
    return fail();
  }
  return true;
}

}  // namespace qm::util
