// Signature files and keys arrive from the network; parsing and verifying must never crash.
#include <cstdint>
#include <string_view>

#include "util/minisign.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  qm::util::parse_minisign_public_key(text);
  auto parsed = qm::util::parse_minisign_signature(text);
  if (parsed.signature) {
    qm::util::MinisignPublicKey key;
    key.key_id = parsed.signature->key_id;
    qm::util::minisign_verify(key, *parsed.signature, {data, size});
  }
  return 0;
}
