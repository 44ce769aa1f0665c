/*
 * Parses minisign public keys and signatures and checks a message against them with libsodium. The
 * text form of minisign_verify parses both inputs and passes them to the form that takes parsed
 * values, which checks the algorithm and key id, then the signature over the message, then the
 * second signature over the trusted comment. Failures come back as a text in the result, and the
 * trusted comment is handed out only when both signatures hold.
 */
#include "util/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <vector>

#include "util/base64.h"

namespace qm::util {

namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// Decoded layout: two algorithm letters, the eight-byte key id, then the key, 42 bytes in all. A
// signature has the same first ten bytes, which is why both parsers copy from offsets 2 and 10.
constexpr std::size_t kKeyBytes = 2 + 8 + 32;
constexpr std::size_t kSignatureBytes = 2 + 8 + 64;

bool sodium_ready() {
  // sodium_init() answers 1 when the library was already set up, so only a negative value is a
  // failure. The static runs it once and keeps the answer, a failed one too.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Lines split at "\n", each without a trailing "\r"; a final line break makes no extra line.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    // Without a line break the substr above has already taken the whole rest; going on would make
    // end + 1 wrap to 0 and loop forever.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string_view trim_space(std::string_view s) {
  constexpr std::string_view kSpace = " \t\r\n";
  std::size_t first = s.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

}  // namespace

std::string minisign_key_id_hex(const MinisignKeyId& id) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Stored little-endian; shown as a number.
  for (auto it = id.rbegin(); it != id.rend(); ++it) {
    out.push_back(kHex[*it >> 4]);
    out.push_back(kHex[*it & 0x0f]);
  }
  return out;
}

MinisignKeyResult parse_minisign_public_key(std::string_view text) {
  // Trimming first keeps blank lines around the key out of the count. The key may come with its
  // comment line or as the bare base64 line; empty text gives no lines and fails the count below.
  std::vector<std::string_view> lines = split_lines(trim_space(text));
  if (lines.size() == 2) {
    if (!lines[0].starts_with(kUntrustedPrefix)) {
      return {std::nullopt, "public key: the first line is not an untrusted comment"};
    }
    lines.erase(lines.begin());
  }
  if (lines.size() != 1) return {std::nullopt, "public key: expected one base64 key line"};
  auto raw = base64_decode(lines[0]);
  if (!raw) return {std::nullopt, "public key: the key line is not valid base64"};
  if (raw->size() != kKeyBytes) return {std::nullopt, "public key: wrong length"};
  if ((*raw)[0] != 'E' || (*raw)[1] != 'd') {
    return {std::nullopt, "public key: unsupported signature algorithm"};
  }
  MinisignPublicKey key;
  std::copy_n(raw->begin() + 2, key.key_id.size(), key.key_id.begin());
  std::copy_n(raw->begin() + 10, key.key.size(), key.key.begin());
  return {key, {}};
}

MinisignSignatureResult parse_minisign_signature(std::string_view text) {
  std::vector<std::string_view> lines = split_lines(text);
  while (!lines.empty() && trim_space(lines.back()).empty()) lines.pop_back();
  // Blank lines were dropped at the end only; one at the start or in between still counts and
  // shifts the others. The order is untrusted comment, signature, trusted comment, global
  // signature.
  if (lines.size() != 4) return {std::nullopt, "signature: expected four lines"};
  if (!lines[0].starts_with(kUntrustedPrefix)) {
    return {std::nullopt, "signature: the first line is not an untrusted comment"};
  }
  if (!lines[2].starts_with(kTrustedPrefix)) {
    return {std::nullopt, "signature: the third line is not a trusted comment"};
  }
  auto raw = base64_decode(trim_space(lines[1]));
  if (!raw) return {std::nullopt, "signature: the signature line is not valid base64"};
  if (raw->size() != kSignatureBytes) return {std::nullopt, "signature: wrong length"};
  MinisignSignature sig;
  // The second letter's case alone tells the forms apart: "Ed" signs the message itself, "ED" its
  // hash.
  if ((*raw)[0] == 'E' && (*raw)[1] == 'd') {
    sig.algorithm = MinisignAlgorithm::legacy;
  } else if ((*raw)[0] == 'E' && (*raw)[1] == 'D') {
    sig.algorithm = MinisignAlgorithm::prehashed;
  } else {
    return {std::nullopt, "signature: unsupported signature algorithm"};
  }
  std::copy_n(raw->begin() + 2, sig.key_id.size(), sig.key_id.begin());
  std::copy_n(raw->begin() + 10, sig.signature.size(), sig.signature.begin());
  auto global = base64_decode(trim_space(lines[3]));
  if (!global) return {std::nullopt, "signature: the global signature is not valid base64"};
  // Must come before the copy below, which writes as many bytes as were decoded into a fixed-size
  // array.
  if (global->size() != sig.global_signature.size()) {
    return {std::nullopt, "signature: the global signature has the wrong length"};
  }
  std::copy(global->begin(), global->end(), sig.global_signature.begin());
  sig.untrusted_comment = lines[0].substr(kUntrustedPrefix.size());
  // Taken without trimming, since these exact bytes are signed: a trailing space dropped here
  // would make the global signature fail.
  sig.trusted_comment = lines[2].substr(kTrustedPrefix.size());
  return {sig, {}};
}

MinisignVerifyResult minisign_verify(const MinisignPublicKey& key,
                                     const MinisignSignature& signature,
                                     std::span<const std::uint8_t> message, MinisignForms forms) {
  if (!sodium_ready()) return {false, {}, "the signature library could not be initialised"};
  if (forms == MinisignForms::prehashed_only && signature.algorithm == MinisignAlgorithm::legacy) {
    return {false, {}, "legacy signatures are not accepted; a pre-hashed signature is required"};
  }
  // The id only picks out a wrong key early, with a clearer message than a failed check would
  // give; the proof is in the signature checks below.
  if (signature.key_id != key.key_id) {
    return {false,
            {},
            "the signature was made with key " + minisign_key_id_hex(signature.key_id) +
                ", not with key " + minisign_key_id_hex(key.key_id)};
  }
  int verified;
  if (signature.algorithm == MinisignAlgorithm::prehashed) {
    // The pre-hashed form signs the unkeyed 64-byte BLAKE2b digest of the message, so the digest
    // size must stay at the maximum; a shorter one is a different hash, not a prefix.
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash(digest.data(), digest.size(), message.data(), message.size(), nullptr, 0);
    verified = crypto_sign_verify_detached(signature.signature.data(), digest.data(), digest.size(),
                                           key.key.data());
  } else {
    verified = crypto_sign_verify_detached(signature.signature.data(), message.data(),
                                           message.size(), key.key.data());
  }
  if (verified != 0) return {false, {}, "the signature does not match the data"};
  // The global signature covers the 64 signature bytes followed by the trusted comment without its
  // prefix. This ties the comment to this one signature, so it can't be moved to another. The
  // untrusted comment is in neither check.
  std::vector<std::uint8_t> global(signature.signature.begin(), signature.signature.end());
  global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), global.data(), global.size(),
                                  key.key.data()) != 0) {
    return {false, {}, "the trusted comment does not match its signature"};
  }
  return {true, signature.trusted_comment, {}};
}

MinisignVerifyResult minisign_verify(std::string_view public_key_text,
                                     std::string_view signature_text,
                                     std::span<const std::uint8_t> message, MinisignForms forms) {
  MinisignKeyResult key = parse_minisign_public_key(public_key_text);
  // The key is parsed first, so when both texts are malformed the key's error is the one reported.
  if (!key.key) return {false, {}, key.error};
  MinisignSignatureResult sig = parse_minisign_signature(signature_text);
  if (!sig.signature) return {false, {}, sig.error};
  return minisign_verify(*key.key, *sig.signature, message, forms);
}

}  // namespace qm::util
