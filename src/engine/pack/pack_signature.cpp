/*
 * Checks the manifest bytes against their minisign signature. The key and the signature both
 * arrive as base64 around a text file, so each is decoded, then parsed, and the two meet only in
 * the final verification. The first stage that fails ends the check with a message of its own.
 */
#include "engine/pack/pack_signature.h"

#include <optional>
#include <string>

#include "engine/pack/manifest.h"
#include "util/base64.h"
#include "util/crypto.h"
#include "util/minisign.h"
#include "util/utf8.h"

namespace qm::engine {

namespace {

// The UTF-8 text that `b64` encodes; nothing when it is not base64 or not UTF-8.
std::optional<std::string> decode_text(std::string_view b64) {
  const auto bytes = util::base64_decode(b64);
  if (!bytes) return std::nullopt;
  std::string text(bytes->begin(), bytes->end());
  // Text that utf8_valid would change is refused, not used in its changed form.
  if (util::utf8_valid(text) != text) return std::nullopt;
  return text;
}

}  // namespace

util::Status verify_pack_signature(std::string_view pubkey, std::string_view manifest,
                                   std::string_view signature_text) {
  if (pubkey.empty()) return util::fail("no public key");
  const auto key_text = decode_text(pubkey);
  if (!key_text) return util::fail("bad key");
  const auto key = util::parse_minisign_public_key(*key_text);
  if (!key.key) return util::fail(key.error);
  // The limit applies to the encoded text, so an oversized signature is refused before any
  // decoding.
  const auto sig_text =
      signature_text.size() > kSignatureLimit ? std::nullopt : decode_text(signature_text);
  if (!sig_text) return util::fail("bad signature");
  const auto sig = util::parse_minisign_signature(*sig_text);
  if (!sig.signature) return util::fail(sig.error);
  const auto verified = util::minisign_verify(*key.key, *sig.signature, util::as_bytes(manifest),
                                              util::MinisignForms::any);
  if (!verified.ok) return util::fail("The pack signature does not match.");
  return {};
}

}  // namespace qm::engine
