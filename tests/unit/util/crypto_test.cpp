#include "util/crypto.h"

#include <gtest/gtest.h>

#include <atomic>

#include "util/encoding.h"

namespace qm::util {
namespace {

Bytes from_hex(std::string_view hex) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

TEST(Sha256, KnownDigests) {
  EXPECT_EQ(hex_lower(sha256("")),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hex_lower(sha256("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Sha256, PieceByPieceEqualsAllAtOnce) {
  std::string data;
  for (int i = 0; i < 100000; ++i) data += static_cast<char>(i * 31 + i / 7);
  for (std::size_t piece :
       {std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{4096}, data.size()}) {
    Sha256 h;
    for (std::size_t at = 0; at < data.size(); at += piece)
      h.update(as_bytes(std::string_view(data).substr(at, piece)));
    EXPECT_EQ(h.finish(), sha256(data)) << piece;
  }
  Sha256 empty;
  EXPECT_EQ(hex_lower(empty.finish()),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(HmacSha256, KnownMacs) {
  // RFC 4231 cases 2 and 3 (a key shorter and one with bytes other than text).
  EXPECT_EQ(hex_lower(hmac_sha256(as_bytes("Jefe"), as_bytes("what do ya want for nothing?"))),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  Bytes key(20, 0xaa);
  Bytes data(50, 0xdd);
  EXPECT_EQ(hex_lower(hmac_sha256(key, data)),
            "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe");
}

TEST(ConstantTimeEqual, ComparesLengthAndEveryByte) {
  struct Case {
    std::string_view a, b;
    bool equal;
  } cases[] = {
      {"", "", true},
      {"abc", "abc", true},
      {"abc", "abd", false},
      {"abc", "ab", false},
      {"", "a", false},
      {"xbc", "abc", false},
      {std::string_view("a\0b", 3), std::string_view("a\0c", 3), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(constant_time_equal(as_bytes(c.a), as_bytes(c.b)), c.equal) << c.a << " / " << c.b;
  }
}

TEST(AesGcm, MatchesPublishedVectors) {
  // The GCM specification's test cases 13 and 14: zero key, zero nonce.
  AesKey key{};
  GcmNonce nonce{};
  GcmTag tag{};
  Bytes empty;
  ASSERT_TRUE(aes256gcm_encrypt(key, nonce, {}, empty, empty, tag));
  EXPECT_EQ(hex_lower(tag), "530f8afbc74536b9a963b4f1c4cb738b");

  Bytes block(16, 0);
  Bytes out(16);
  ASSERT_TRUE(aes256gcm_encrypt(key, nonce, {}, block, out, tag));
  EXPECT_EQ(hex_lower(out), "cea7403d4d606b6e074ec5d3baf39d18");
  EXPECT_EQ(hex_lower(tag), "d0d1c8a799996bf0265b98b5d48ab919");

  Bytes back(16, 0x55);
  ASSERT_TRUE(aes256gcm_decrypt(key, nonce, {}, out, tag, back));
  EXPECT_EQ(back, block);
}

TEST(AesGcm, RejectsAnyChangeAndWipesOutput) {
  AesKey key{};
  key[0] = 7;
  GcmNonce nonce{};
  nonce[11] = 1;
  Bytes aad = from_hex("0102");
  Bytes plain(40, 0x61);
  Bytes sealed(plain.size());
  GcmTag tag;
  ASSERT_TRUE(aes256gcm_encrypt(key, nonce, aad, plain, sealed, tag));

  auto opens = [&](const AesKey& k, const GcmNonce& n, const Bytes& a, const Bytes& c,
                   const GcmTag& t) {
    Bytes out(c.size(), 0);
    bool ok = aes256gcm_decrypt(k, n, a, c, t, out);
    if (!ok) {
      EXPECT_EQ(out, Bytes(c.size(), 0)) << "no partial plaintext may remain";
    }
    return ok;
  };
  EXPECT_TRUE(opens(key, nonce, aad, sealed, tag));
  AesKey other_key = key;
  other_key[31] ^= 1;
  GcmNonce other_nonce = nonce;
  other_nonce[0] ^= 1;
  Bytes other_aad = from_hex("0103");
  Bytes other_text = sealed;
  other_text[39] ^= 0x80;
  GcmTag other_tag = tag;
  other_tag[15] ^= 1;
  EXPECT_FALSE(opens(other_key, nonce, aad, sealed, tag));
  EXPECT_FALSE(opens(key, other_nonce, aad, sealed, tag));
  EXPECT_FALSE(opens(key, nonce, other_aad, sealed, tag));
  EXPECT_FALSE(opens(key, nonce, {}, sealed, tag));
  EXPECT_FALSE(opens(key, nonce, aad, other_text, tag));
  EXPECT_FALSE(opens(key, nonce, aad, sealed, other_tag));
}

TEST(AesGcm, EncryptsInPlace) {
  AesKey key{};
  GcmNonce nonce{};
  Bytes buffer(16, 0);
  GcmTag tag;
  ASSERT_TRUE(aes256gcm_encrypt(key, nonce, {}, buffer, buffer, tag));
  EXPECT_EQ(hex_lower(buffer), "cea7403d4d606b6e074ec5d3baf39d18");
}

std::atomic<int> g_failing_calls{0};
bool failing_source(std::span<std::uint8_t>) {
  ++g_failing_calls;
  return false;
}

TEST(RandomBytes, FreshBytesOfTheAskedLength) {
  auto a = random_bytes(32);
  auto b = random_bytes(32);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 32u);
  EXPECT_NE(*a, *b);
  auto none = random_bytes(0);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST(RandomBytes, FailingSourceGivesNoBytes) {
  g_failing_calls = 0;
  {
    ScopedRandomSource failing(failing_source);
    EXPECT_FALSE(random_bytes(12));
    std::uint8_t buffer[4];
    EXPECT_FALSE(fill_random(buffer));
    EXPECT_EQ(g_failing_calls.load(), 2);
  }
  EXPECT_TRUE(random_bytes(12)) << "the real source is back after the scope";
  EXPECT_EQ(g_failing_calls.load(), 2);
}

}  // namespace
}  // namespace qm::util
