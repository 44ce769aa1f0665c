#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qm::util {

using MinisignKeyId = std::array<std::uint8_t, 8>;

struct MinisignPublicKey {
  MinisignKeyId key_id{};
  std::array<std::uint8_t, 32> key{};  // Ed25519
};

enum class MinisignAlgorithm {
  legacy,     // "Ed": Ed25519 over the message itself
  prehashed,  // "ED": Ed25519 over the BLAKE2b-512 digest of the message
};

struct MinisignSignature {
  MinisignAlgorithm algorithm = MinisignAlgorithm::prehashed;
  MinisignKeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string untrusted_comment;
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};  // over signature || trusted comment
};

// Each answers the value, or none with a readable error text.
struct MinisignKeyResult {
  std::optional<MinisignPublicKey> key;
  std::string error;
};
struct MinisignSignatureResult {
  std::optional<MinisignSignature> signature;
  std::string error;
};
struct MinisignVerifyResult {
  bool ok = false;
  std::string trusted_comment;  // only when ok
  std::string error;            // only when not ok
};

enum class MinisignForms { any, prehashed_only };

// The key id as the minisign tool prints it (16 upper-case hex digits).
std::string minisign_key_id_hex(const MinisignKeyId& id);

// Either the bare base64 line ("RWQ...") or the whole key file with its untrusted comment line.
MinisignKeyResult parse_minisign_public_key(std::string_view text);

// The four-line signature file: untrusted comment, signature, trusted comment, global signature.
MinisignSignatureResult parse_minisign_signature(std::string_view text);

MinisignVerifyResult minisign_verify(const MinisignPublicKey& key,
                                     const MinisignSignature& signature,
                                     std::span<const std::uint8_t> message,
                                     MinisignForms forms = MinisignForms::any);

// Parses both texts, then verifies.
MinisignVerifyResult minisign_verify(std::string_view public_key_text,
                                     std::string_view signature_text,
                                     std::span<const std::uint8_t> message,
                                     MinisignForms forms = MinisignForms::any);

}  // namespace qm::util
