/*
 * Tests a sealed blob format and the writer that puts it in a file. A blob is a 4-byte magic, a
 * 12-byte nonce, the AES-256-GCM ciphertext and a 16-byte tag, so it is 32 bytes longer than its
 * plaintext. Tests alter finished blobs and also build some by hand, to pin down which bytes count
 * and what is authenticated. The fresh-buffer calls, the kept-buffer calls and the piecewise
 * writer have to agree with one another. Where a test needs a nonce that fails or repeats, it
 * replaces the random source for a scope.
 */
#include "services/sealed/sealed_file.h"

#include "services/sealed/sealed_write.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "support/test_files.h"

namespace qm::shell {
namespace {

services::OfflineKey make_key(std::uint8_t seed) {
  services::OfflineKey key;
  // The cast cuts nothing off for the seeds used here: the largest sum is 8 + 31 * 7 = 225.
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(seed + i * 7);
  return key;
}

util::Bytes text(std::string_view s) {
  return {s.begin(), s.end()};
}

TEST(SealedFile, LayoutAndRoundTrip) {
  const services::OfflineKey key = make_key(1);
  // The sizes lie on both sides of the 16-byte AES block. GCM does not pad, so the blob grows by
  // exactly `n`.
  for (std::size_t n : {0u, 1u, 15u, 16u, 17u, 1000u}) {
    util::Bytes plain(n);
    for (std::size_t i = 0; i < n; ++i) plain[i] = static_cast<std::uint8_t>(i);
    auto blob = services::seal(key, plain);
    ASSERT_TRUE(blob);
    ASSERT_EQ(blob->size(), n + 32);
    EXPECT_EQ(std::memcmp(blob->data(), "QMS1", 4), 0);
    EXPECT_EQ(services::open_sealed(key, *blob), plain) << n;
  }
}

TEST(SealedFile, EverySealHasAFreshNonce) {
  const services::OfflineKey key = make_key(2);
  auto a = services::seal(key, text("same text"));
  auto b = services::seal(key, text("same text"));
  ASSERT_TRUE(a && b);
  // Bytes 4 to 15 are the nonce. GCM needs a new one for each seal under the same key: a repeated
  // nonce reveals the xor of the two texts and lets tags be forged.
  EXPECT_FALSE(std::equal(a->begin() + 4, a->begin() + 16, b->begin() + 4));
  EXPECT_EQ(services::open_sealed(key, *a), services::open_sealed(key, *b));
}

TEST(SealedFile, AnyChangedByteOpensAsNone) {
  const services::OfflineKey key = make_key(3);
  auto blob = services::seal(key, text("a plaintext of some forty bytes, roughly"));
  ASSERT_TRUE(blob);
  const std::size_t n = blob->size();
  struct Region {
    const char* name;
    // Half-open ranges that cover the whole blob without a gap. The text has 40 bytes, so `n` is
    // 72, the ciphertext runs from 16 to 56 and the tag from 56 to 72.
    std::size_t begin, end;
  } regions[] = {{"magic", 0, 4}, {"nonce", 4, 16}, {"ciphertext", 16, n - 16}, {"tag", n - 16, n}};
  for (const auto& region : regions) {
    for (std::size_t i = region.begin; i < region.end; ++i) {
      for (std::uint8_t flip : {0x01, 0x80}) {
        // A new copy for each flip, so exactly one bit differs from the good blob.
        util::Bytes changed = *blob;
        changed[i] ^= flip;
        EXPECT_FALSE(services::open_sealed(key, changed)) << region.name << " byte " << i;
      }
    }
  }
}

TEST(SealedFile, WrongKeyShortOrResizedInputOpensAsNone) {
  const services::OfflineKey key = make_key(4);
  auto blob = services::seal(key, text("secret"));
  ASSERT_TRUE(blob);
  services::OfflineKey other = key;
  other[0] ^= 1;
  EXPECT_FALSE(services::open_sealed(other, *blob));

  // One byte more or less shifts which 16 bytes are read as the tag. Both inputs are still longer
  // than 32 bytes, so it is the tag check that refuses them and not the length check.
  util::Bytes longer = *blob;
  longer.push_back(0);
  EXPECT_FALSE(services::open_sealed(key, longer));
  util::Bytes shorter(blob->begin(), blob->end() - 1);
  EXPECT_FALSE(services::open_sealed(key, shorter));

  // Everything under 32 bytes is too short, even with the right magic.
  auto empty_blob = services::seal(key, {});
  ASSERT_TRUE(empty_blob);
  for (std::size_t len = 0; len < 32; ++len) {
    util::Bytes cut(empty_blob->begin(), empty_blob->begin() + static_cast<std::ptrdiff_t>(len));
    EXPECT_FALSE(services::open_sealed(key, cut)) << len;
  }
  // A blob of exactly 32 bytes opens to an empty plaintext that is present. Callers must therefore
  // tell a failure by the missing result and not by an empty size.
  auto opened = services::open_sealed(key, *empty_blob);
  ASSERT_TRUE(opened);
  EXPECT_TRUE(opened->empty());
}

// Buffers kept across calls, growing and shrinking, hold exactly what the fresh-buffer forms
// give, and each form opens what the other sealed.
TEST(SealedFile, KeptBuffersMatchFreshOnes) {
  const services::OfflineKey key = make_key(7);
  services::SealedBlob blob;
  util::Bytes opened;
  // The sizes fall to nothing, rise past the largest so far and fall again, so bytes kept from a
  // longer round would show up as a wrong size.
  for (std::size_t n : {1000u, 17u, 0u, 5000u, 16u}) {
    util::Bytes plain(n);
    // Adding `n` shifts the pattern in each round: byte 0 is 17 for 17 bytes and 136 for 5000. A
    // byte left from the round before cannot pass for the new one at the same index.
    for (std::size_t i = 0; i < n; ++i) plain[i] = static_cast<std::uint8_t>(i * 31 + n);
    ASSERT_TRUE(services::seal_into(key, plain, blob)) << n;
    ASSERT_EQ(blob.size(), n + 32);
    EXPECT_EQ(std::memcmp(blob.data(), "QMS1", 4), 0);
    EXPECT_EQ(services::open_sealed(key, blob), plain) << n;
    auto fresh = services::seal(key, plain);
    ASSERT_TRUE(fresh);
    ASSERT_TRUE(services::open_sealed_into(key, *fresh, opened)) << n;
    EXPECT_EQ(opened, plain) << n;
  }
}

// Every fault leaves the kept buffer empty, whatever it held before: never a partial or a
// stale plaintext.
TEST(SealedFile, KeptBuffersAreEmptiedOnEveryFault) {
  const services::OfflineKey key = make_key(8);
  auto blob = services::seal(key, text("the text that the buffer held before"));
  ASSERT_TRUE(blob);
  services::OfflineKey other = key;
  other[31] ^= 1;
  util::Bytes bad_magic = *blob, bad_tag = *blob;
  bad_magic[0] = 'X';
  bad_tag.back() ^= 1;
  struct Case {
    const char* name;
    services::OfflineKey key;
    util::Bytes blob;
  } cases[] = {
      {"too short", key, util::Bytes(blob->begin(), blob->begin() + 31)},
      {"wrong magic", key, bad_magic},
      {"altered tag", key, bad_tag},
      {"wrong key", other, *blob},
  };
  for (const auto& c : cases) {
    util::Bytes opened;
    // A good open comes first, so the buffer holds real plaintext that the failing call has to
    // clear.
    ASSERT_TRUE(services::open_sealed_into(key, *blob, opened));
    EXPECT_FALSE(services::open_sealed_into(c.key, c.blob, opened)) << c.name;
    EXPECT_TRUE(opened.empty()) << c.name;
  }
}

// A blob built by hand from the layout: the label is the associated data, the magic is not.
util::Bytes build_blob(const services::OfflineKey& key, std::string_view aad,
                       std::string_view plain) {
  // The nonce is fixed, so blobs built from the same key and text differ only through their label.
  util::GcmNonce nonce{};
  nonce[0] = 9;
  util::Bytes out(services::kSealedMagic.begin(), services::kSealedMagic.end());
  out.insert(out.end(), nonce.begin(), nonce.end());
  // GCM keeps the length, so the output is sized to the plaintext before the call.
  util::Bytes body(plain.size());
  util::GcmTag tag;
  EXPECT_TRUE(
      util::aes256gcm_encrypt(key, nonce, util::as_bytes(aad), util::as_bytes(plain), body, tag));
  out.insert(out.end(), body.begin(), body.end());
  out.insert(out.end(), tag.begin(), tag.end());
  return out;
}

TEST(SealedFile, OnlyTheFormatsLabelOpens) {
  const services::OfflineKey key = make_key(5);
  EXPECT_EQ(services::open_sealed(key, build_blob(key, services::kSealedLabel, "hello")),
            text("hello"));
  // No label, another last digit, and the magic put before the label: each blob has the right
  // shape, but its tag does not verify.
  for (std::string_view aad :
       {std::string_view(), std::string_view("qm.sealed2"), std::string_view("QMS1qm.sealed1")}) {
    EXPECT_FALSE(services::open_sealed(key, build_blob(key, aad, "hello"))) << aad;
  }
}

// Shared by the tests in this file, so a test that counts calls sets it to zero first.
std::atomic<int> g_calls{0};
bool failing_source(std::span<std::uint8_t>) {
  ++g_calls;
  return false;
}

TEST(SealedFile, FailingRandomSourceFailsTheSeal) {
  g_calls = 0;
  util::ScopedRandomSource failing(failing_source);
  EXPECT_FALSE(services::seal(make_key(6), text("anything")));
  // One request only: the seal gives up at the first failure and does not ask again.
  EXPECT_EQ(g_calls.load(), 1);
}

TEST(SealedFile, FailingRandomSourceEmptiesTheKeptBlob) {
  services::SealedBlob blob;
  ASSERT_TRUE(services::seal_into(make_key(6), text("an earlier seal"), blob));
  // Replaced only after the first seal, which needs a working source to fill the blob.
  util::ScopedRandomSource failing(failing_source);
  EXPECT_FALSE(services::seal_into(make_key(6), text("anything"), blob));
  EXPECT_TRUE(blob.empty());
}

// Gives the same nonce each time, so two seals of one text can be compared byte for byte.
bool fixed_source(std::span<std::uint8_t> out) {
  std::fill(out.begin(), out.end(), std::uint8_t{0x5a});
  return true;
}

// A file sealed a piece at a time is the blob `seal` makes, byte for byte, at every size around
// the pieces' edges; it replaces the old file whole.
TEST(SealedWrite, TheFileIsTheBlobSealMakes) {
  const services::OfflineKey key = make_key(7);
  qm::testing::TempDir dir;
  const auto path = dir.path() / "copy.qmcache";
  // With an edge every 1 MiB, the sizes below fall just under, on and just over the first edge,
  // and 5 bytes past the third.
  constexpr std::size_t piece = std::size_t{1} << 20;
  for (std::size_t n :
       {std::size_t{0}, std::size_t{1}, piece - 1, piece, piece + 1, 3 * piece + 5}) {
    util::Bytes plain(n);
    // `i * 31` alone repeats every 256 bytes, which would make all full pieces alike. Adding `i /
    // 7` makes them differ, so a piece written twice or out of order is noticed.
    for (std::size_t i = 0; i < n; ++i) plain[i] = static_cast<std::uint8_t>(i * 31 + i / 7);
    util::ScopedRandomSource same_nonce(fixed_source);
    ASSERT_TRUE(services::write_sealed(key, plain, path)) << n;
    const auto blob = services::seal(key, plain);
    ASSERT_TRUE(blob);
    const std::string file = qm::testing::read_file(path);
    // Comparing to a plain bool keeps a mismatch from printing megabytes of file content.
    EXPECT_TRUE(file == std::string(blob->begin(), blob->end())) << n;
  }
}

// A seal that cannot be made, or a folder that is not there: an error, and the old file stays.
TEST(SealedWrite, AFailureLeavesTheOldFile) {
  const services::OfflineKey key = make_key(8);
  qm::testing::TempDir dir;
  const auto path = dir.path() / "copy.qmcache";
  qm::testing::write_text(path, "the old copy");
  {
    // The scope ends before the second write, so there the missing folder alone is the cause of
    // the failure.
    util::ScopedRandomSource failing(failing_source);
    EXPECT_EQ(services::write_sealed(key, text("new"), path).error(), "seal failed");
  }
  EXPECT_EQ(qm::testing::read_file(path), "the old copy");
  EXPECT_FALSE(services::write_sealed(key, text("new"), dir.path() / "gone" / "copy.qmcache"));
  // Only `copy.qmcache` may be there: a temporary file left by the first write, or a folder made
  // by the second, would count as another entry.
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, 1u);
}

}  // namespace
}  // namespace qm::shell
