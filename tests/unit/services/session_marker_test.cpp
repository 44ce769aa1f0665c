/*
 * Tests signed session markers: a digest, an end time in milliseconds and a signature, joined by
 * dots. The signature is an HMAC-SHA-256 over everything before the last dot, under a key derived
 * from the offline key. A marker is valid only if its signature matches, its time parses and the
 * given time is still below it. `signed_marker` signs any text, so a malformed body can reach the
 * parser with a right signature.
 */
#include "services/sealed/session_marker.h"

#include <gtest/gtest.h>

#include <regex>

#include "util/base64.h"
#include "util/encoding.h"

namespace qm::shell {
namespace {

services::OfflineKey make_key(std::uint8_t seed) {
  services::OfflineKey key;
  key.fill(seed);
  return key;
}

// Signs any text the way markers are signed, so that tests can build malformed markers.
std::string signed_marker(const services::OfflineKey& key, std::string_view signed_text) {
  // Signs with the derived key and not with the offline key itself. The 32 bytes of the MAC become
  // 43 characters, without padding.
  auto mac = util::hmac_sha256(services::session_marker_key(key), util::as_bytes(signed_text));
  return std::string(signed_text) + "." + util::base64url_encode(mac);
}

TEST(SessionMarker, KeyIsDigestOfLabelThenOfflineKey) {
  const services::OfflineKey key = make_key(3);
  // The key's raw bytes follow the label directly, with no separator or length between them.
  std::string input(services::kSessionMarkerLabel);
  input.append(key.begin(), key.end());
  EXPECT_EQ(services::session_marker_key(key), util::sha256(input));
  EXPECT_NE(services::session_marker_key(key), services::session_marker_key(make_key(4)));
}

TEST(SessionMarker, MadeInTheDocumentedForm) {
  const services::OfflineKey key = make_key(1);
  std::string marker = services::make_session_marker(key, "a=1; b=2", 1700000000000);
  EXPECT_TRUE(
      std::regex_match(marker, std::regex("[0-9a-f]{64}\\.1700000000000\\.[A-Za-z0-9_-]{43}")))
      << marker;
  // The marker carries the cookie header only as its SHA-256 in hex, not the header itself.
  EXPECT_TRUE(marker.starts_with(util::hex_lower(util::sha256("a=1; b=2"))));
  EXPECT_EQ(marker, signed_marker(key, marker.substr(0, marker.rfind('.'))));

  // Without a cookie header the digest part is empty, but its dot stays.
  EXPECT_TRUE(services::make_session_marker(key, std::nullopt, 5).starts_with(".5."));
  EXPECT_TRUE(services::make_session_marker(key, std::nullopt, -5).starts_with(".-5."));
}

TEST(SessionMarker, ValidOnlyStrictlyBeforeUntil) {
  const services::OfflineKey key = make_key(1);
  const std::int64_t until = 1700000000000;
  std::string marker = services::make_session_marker(key, "c=1", until);
  struct Case {
    std::int64_t now;
    bool valid;
  } cases[] = {{until - 1, true}, {0, true}, {until, false}, {until + 1, false}};
  for (const auto& c : cases) {
    // An expired marker still has a right signature. `valid` is false for it as for a wrongly
    // signed one, but it does give `until_ms`, which lets a caller tell the two apart.
    services::SessionMarkerCheck check = services::verify_session_marker(key, marker, c.now);
    EXPECT_EQ(check.valid, c.valid) << c.now;
    EXPECT_EQ(check.until_ms, until) << "until is given also once expired";
  }
}

TEST(SessionMarker, OtherKeyIsInvalid) {
  std::string marker = services::make_session_marker(make_key(1), "c=1", 100);
  services::SessionMarkerCheck check = services::verify_session_marker(make_key(2), marker, 0);
  EXPECT_FALSE(check.valid);
  // The signature did not match, so the time written in the marker is not passed on.
  EXPECT_FALSE(check.until_ms);
}

TEST(SessionMarker, UntilGrammar) {
  const services::OfflineKey key = make_key(7);
  const std::string digest(64, 'a');
  // The time is what follows the last dot of the signed text, and what stands before it is not
  // checked: `x.y.100` gives 100. It must be a decimal integer with at most one sign that fits in
  // 64 bits, so a space, an exponent or a hex prefix makes it unreadable.
  struct Case {
    std::string signed_text;
    std::optional<std::int64_t> until;
  } cases[] = {
      {digest + ".100", 100},
      {digest + ".+100", 100},  // never written, but accepted
      {digest + ".-100", -100},
      {digest + ".0100", 100},
      {".100", 100},
      {"100", 100},  // no digest part at all: the whole signed text is until
      {"x.y.100", 100},
      {digest + ".9223372036854775807", INT64_MAX},
      {digest + ".-9223372036854775808", INT64_MIN},
      {digest + ".9223372036854775808", std::nullopt},
      {digest + ".", std::nullopt},
      {digest + ".+", std::nullopt},
      {digest + ".-", std::nullopt},
      {digest + ".++1", std::nullopt},
      {digest + ".+-1", std::nullopt},
      {digest + ".-+1", std::nullopt},
      {digest + ". 1", std::nullopt},
      {digest + ".1 ", std::nullopt},
      {digest + ".1e3", std::nullopt},
      {digest + ".0x10", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    // The given time is -2^62, so even -100 still lies ahead of it. `INT64_MIN` is -2^63, below
    // it, so that case parses but is not valid.
    services::SessionMarkerCheck check =
        services::verify_session_marker(key, signed_marker(key, c.signed_text), -1LL << 62);
    EXPECT_EQ(check.until_ms, c.until) << c.signed_text;
    EXPECT_EQ(check.valid, c.until && *c.until > (-1LL << 62)) << c.signed_text;
  }
}

TEST(SessionMarker, SignatureEncodingIsStrict) {
  const services::OfflineKey key = make_key(9);
  // Find a marker whose signature uses both URL-safe characters, to try the standard ones.
  std::string marker;
  // Stops at the first signature with a `-` or a `_`. Without either, the standard alphabet would
  // spell it the same way and that case would not be an altered one.
  for (std::int64_t until = 1;; ++until) {
    marker = services::make_session_marker(key, std::nullopt, until);
    std::string sig = marker.substr(marker.rfind('.') + 1);
    if (sig.find('-') != std::string::npos || sig.find('_') != std::string::npos) break;
  }
  // The untouched marker is valid at time 0, so each refusal below comes from the change that was
  // made.
  ASSERT_TRUE(services::verify_session_marker(key, marker, 0).valid);
  const std::size_t dot = marker.rfind('.');
  const std::string body = marker.substr(0, dot + 1);
  const std::string sig = marker.substr(dot + 1);
  ASSERT_EQ(sig.size(), 43u);

  std::string standard_alphabet = sig;
  for (char& c : standard_alphabet) c = c == '-' ? '+' : c == '_' ? '/' : c;
  // 43 characters carry 258 bits: the last two must be zero. Setting one decodes to the same
  // 32 bytes, so only a canonical decoder refuses it.
  std::string trailing_bits = sig;
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  // The last character holds four bits of data and two zero bits, so its index is a multiple of 4
  // and at most 60. The next letter therefore exists and sets the lowest bit, as when `A` (0)
  // becomes `B` (1).
  trailing_bits.back() = alphabet[alphabet.find(sig.back()) + 1];
  std::string flipped_body = marker;
  // This marker has no digest, so its first character is a dot and becomes `1`: a body `.5.` turns
  // into `15.`, which the signature no longer fits.
  flipped_body[0] = flipped_body[0] == '1' ? '2' : '1';

  const std::string refused[] = {
      body + sig + "=",
      body + sig + "==",
      body + standard_alphabet,
      body + trailing_bits,
      body + sig.substr(0, 42),
      body + sig + "A",
      body,
      flipped_body,
      marker.substr(0, dot) + sig,  // no separator left before the signature
      sig,                          // no "." at all
      "",
  };
  for (const auto& text : refused) {
    services::SessionMarkerCheck check = services::verify_session_marker(key, text, 0);
    EXPECT_FALSE(check.valid) << text;
    EXPECT_FALSE(check.until_ms) << text;
  }
}

}  // namespace
}  // namespace qm::shell
