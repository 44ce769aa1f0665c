/*
 * Checks hashing, authenticated encryption, nonces and random bytes, mostly by comparing with
 * fixed published answers or with a second route to the same result. The AES-GCM tests build on
 * each other: known vectors first, then refusal of altered input, independence of successive
 * calls, and agreement of the buffer-offset form with the one-shot form. The nonce test gathers
 * values from threads and a forked child into one set to find repeats. The last test swaps in a
 * failing random source for one scope and counts how often it is asked.
 */
#include "util/crypto.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "util/encoding.h"

namespace qm::util {
namespace {

// Takes two digits a byte, so "0102" gives the bytes 1 and 2. An odd last digit is dropped by the
// loop condition, and std::stoi throws on a pair that does not start with a hex digit.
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
  // The i / 7 term keeps the data from repeating every 256 bytes, as i * 31 alone would, so pieces
  // hashed in the wrong order change the digest.
  for (int i = 0; i < 100000; ++i) data += static_cast<char>(i * 31 + i / 7);
  // SHA-256 works on 64-byte blocks: 64 fits them exactly, while 63 makes the pieces straddle
  // them. The length divides by neither, so substr cuts the last piece short: 100000 is 1587
  // pieces of 63 and 19 bytes more.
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
  // The pair with a zero byte differs only after it; a comparison that stopped there, as C strings
  // do, would call the two equal.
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

  // Filled with 0x55 because the expected plaintext is all zeros: a decryption that wrote nothing
  // must not pass.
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
  // Forty bytes are two and a half AES blocks, so the last block is a partial one.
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
  // The unchanged input has to open first, or the refusals below would prove nothing. Each altered
  // copy then differs from it in a single bit, such as 02 to 03 in the additional data.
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

// Calls one after another with other keys, directions and failures between them each give the
// answer a first call gives: nothing of one call's key or state carries into the next.
TEST(AesGcm, EachCallStandsAloneWhateverCameBefore) {
  const AesKey zero{};
  AesKey other{};
  other[31] = 1;
  const GcmNonce nonce{};
  const Bytes block(16, 0);
  const Bytes expected = from_hex("cea7403d4d606b6e074ec5d3baf39d18");
  const Bytes expected_tag = from_hex("d0d1c8a799996bf0265b98b5d48ab919");
  // GCM gives the same output for the same key, nonce and text, so this can be repeated between
  // other calls and must match the fixed bytes each time.
  auto seal_zero = [&] {
    Bytes out(16);
    GcmTag tag;
    EXPECT_TRUE(aes256gcm_encrypt(zero, nonce, {}, block, out, tag));
    EXPECT_EQ(out, expected);
    EXPECT_EQ(Bytes(tag.begin(), tag.end()), expected_tag);
  };
  GcmTag good_tag;
  std::copy(expected_tag.begin(), expected_tag.end(), good_tag.begin());
  // True only if the tag is accepted and the zero block was really written over the 0x55 filler.
  // The ciphertext is fixed; callers vary the key and the tag.
  auto open_zero = [&](const AesKey& key, const GcmTag& tag) {
    Bytes out(16, 0x55);
    return aes256gcm_decrypt(key, nonce, {}, expected, tag, out) && out == block;
  };
  GcmTag bad_tag = good_tag;
  bad_tag[0] ^= 1;

  seal_zero();
  Bytes with_other(16);
  GcmTag other_tag;
  ASSERT_TRUE(aes256gcm_encrypt(other, nonce, {}, block, with_other, other_tag));
  EXPECT_NE(with_other, expected) << "the second key was not taken up";
  seal_zero();
  // The order matters: a refused tag, then a good one under the same key, then another key, then
  // the first key again. State left by any of these calls would spoil the next.
  EXPECT_FALSE(open_zero(zero, bad_tag));
  EXPECT_TRUE(open_zero(zero, good_tag)) << "a failed open spoils the next";
  EXPECT_FALSE(open_zero(other, good_tag));
  EXPECT_TRUE(open_zero(zero, good_tag));
  // A partial encryption under another nonce and some text before, then the vector again.
  GcmNonce nonce2{};
  nonce2[0] = 9;
  Bytes aad(5, 1);
  // Neither 100 bytes of text nor 5 of additional data fill whole 16-byte blocks, so the vector
  // that follows comes after a call that ended mid-block.
  Bytes longer(100, 0x33);
  GcmTag ignored;
  ASSERT_TRUE(aes256gcm_encrypt(zero, nonce2, aad, longer, longer, ignored));
  seal_zero();
  EXPECT_TRUE(open_zero(zero, good_tag));

  // Each thread keeps its own: calls on another thread meanwhile leave these answers alone.
  std::thread([&] {
    Bytes out(16);
    GcmTag tag;
    EXPECT_TRUE(aes256gcm_encrypt(other, nonce2, {}, block, out, tag));
  }).join();
  seal_zero();
}

TEST(AesGcm, EncryptsInPlace) {
  AesKey key{};
  GcmNonce nonce{};
  Bytes buffer(16, 0);
  GcmTag tag;
  ASSERT_TRUE(aes256gcm_encrypt(key, nonce, {}, buffer, buffer, tag));
  EXPECT_EQ(hex_lower(buffer), "cea7403d4d606b6e074ec5d3baf39d18");
}

// Writing at a place of a buffer, over what it held and beyond, gives the one-shot form's bytes.
TEST(AesGcm, WritingIntoABufferEqualsTheOneShotForm) {
  AesKey key{};
  key[3] = 9;
  GcmNonce nonce{};
  nonce[5] = 4;
  const Bytes aad = from_hex("0a0b0c");
  const Bytes prefix = from_hex("fffefd");
  // Around the pieces the cipher's output is appended in.
  for (std::size_t n : {0, 1, 17, 16383, 16384, 16385, 200000}) {
    Bytes plain(n);
    // With i * 7 alone each 16384-byte stretch would be the same. The second term makes byte 16384
    // equal 65 where byte 0 is 0, so a piece put in the wrong place shows.
    for (std::size_t i = 0; i < n; ++i) plain[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    Bytes whole(n);
    GcmTag whole_tag;
    ASSERT_TRUE(aes256gcm_encrypt(key, nonce, aad, plain, whole, whole_tag)) << n;
    Bytes sealed_expected = prefix;
    sealed_expected.insert(sealed_expected.end(), whole.begin(), whole.end());
    Bytes opened_expected = prefix;
    opened_expected.insert(opened_expected.end(), plain.begin(), plain.end());

    // What the buffer held past the prefix: nothing, part of the result's length, more than it.
    for (std::size_t held : {std::size_t{0}, n / 2, n + 5}) {
      Bytes sealed = prefix;
      // The call must set the final size itself, growing or shrinking. For n = 17 the buffer
      // starts with 3, 11 or 25 bytes and has to end with 20: the prefix and the ciphertext, no
      // 0x5a left.
      sealed.resize(prefix.size() + held, 0x5a);
      GcmTag tag;
      ASSERT_TRUE(aes256gcm_encrypt_at(key, nonce, aad, plain, sealed, prefix.size(), tag));
      EXPECT_EQ(sealed, sealed_expected) << n << " " << held;
      EXPECT_EQ(tag, whole_tag) << n << " " << held;

      const auto ciphertext = std::span<const std::uint8_t>(whole);
      Bytes opened = prefix;
      opened.resize(prefix.size() + held, 0x5a);
      ASSERT_TRUE(aes256gcm_decrypt_at(key, nonce, aad, ciphertext, tag, opened, prefix.size()));
      EXPECT_EQ(opened, opened_expected) << n << " " << held;

      GcmTag wrong = tag;
      wrong[0] ^= 1;
      Bytes refused = prefix;
      refused.resize(prefix.size() + held, 0x5a);
      EXPECT_FALSE(aes256gcm_decrypt_at(key, nonce, aad, ciphertext, wrong, refused, 3));
      EXPECT_EQ(refused, prefix) << "a failed open keeps only what came before, " << n;
    }
  }
  // Offset 3 lies past the end of a two-byte buffer and is refused; an offset equal to the size,
  // as with held = 0 above, is allowed.
  Bytes short_buffer(2);
  GcmTag tag;
  EXPECT_FALSE(aes256gcm_encrypt_at(key, nonce, aad, prefix, short_buffer, 3, tag));
}

// Nonces from this process's threads, and from both sides of a fork, never meet.
TEST(GcmNonce, NeverRepeatsAcrossThreadsAndForks) {
  std::set<GcmNonce> seen;
  GcmNonce nonce;
  for (int i = 0; i < 5000; ++i) {
    ASSERT_TRUE(next_gcm_nonce(nonce));
    EXPECT_TRUE(seen.insert(nonce).second) << "repeated at " << i;
  }
  // Sized beforehand so that each thread fills its own list without a lock. The shared set is
  // touched only after the joins.
  std::vector<std::vector<GcmNonce>> per_thread(4, std::vector<GcmNonce>(2000));
  std::vector<std::thread> threads;
  for (auto& list : per_thread) {
    threads.emplace_back([&list] {
      for (GcmNonce& n : list) {
        if (!next_gcm_nonce(n)) n = GcmNonce{};
      }
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& list : per_thread) {
    for (const GcmNonce& n : list) EXPECT_TRUE(seen.insert(n).second);
  }

  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  // Forked after nonces have been drawn, so the child inherits a copy of whatever state the
  // generator keeps in memory.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    GcmNonce theirs{};
    const bool ok = next_gcm_nonce(theirs);
    const ssize_t written = write(pipe_fds[1], theirs.data(), theirs.size());
    // _exit leaves without running exit handlers or the rest of the test program in the child. The
    // status is 0 only if a nonce was drawn and written whole.
    _exit(ok && written == static_cast<ssize_t>(theirs.size()) ? 0 : 1);
  }
  // Once the parent's copy of the write end is closed, a child that dies without writing gives end
  // of file instead of a read that waits for good.
  close(pipe_fds[1]);
  GcmNonce ours{};
  ASSERT_TRUE(next_gcm_nonce(ours));
  GcmNonce theirs{};
  ASSERT_EQ(read(pipe_fds[0], theirs.data(), theirs.size()), static_cast<ssize_t>(theirs.size()));
  close(pipe_fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_NE(ours, theirs) << "the child went on with its parent's nonces";
  EXPECT_FALSE(seen.contains(theirs));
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
  // The counter is global, so it is reset in case the test runs more than once in a process.
  g_failing_calls = 0;
  {
    ScopedRandomSource failing(failing_source);
    EXPECT_FALSE(random_bytes(12));
    std::uint8_t buffer[4];
    EXPECT_FALSE(fill_random(buffer));
    GcmNonce nonce;
    EXPECT_FALSE(next_gcm_nonce(nonce)) << "no nonce from what was drawn before the failure";
    // One request for each of the three calls: none retries, and next_gcm_nonce asks the source
    // even though earlier calls succeeded.
    EXPECT_EQ(g_failing_calls.load(), 3);
  }
  EXPECT_TRUE(random_bytes(12)) << "the real source is back after the scope";
  EXPECT_EQ(g_failing_calls.load(), 3);
}

}  // namespace
}  // namespace qm::util
