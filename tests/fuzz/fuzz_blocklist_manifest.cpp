// The block-list manifest and its signature come from the network: any bytes either fail with a
// reason or give a version and entries that are each a file with an acceptable name or refused;
// a signature either fails with a reason or verifies (or not) without crashing.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "shields/lists/blocklist_manifest.h"

namespace {

// A fixed key, so that well-formed signatures reach the verifier.
qm::util::MinisignPublicKey fixed_key() {
  qm::util::MinisignPublicKey key;
  for (std::size_t i = 0; i < key.key.size(); ++i) key.key[i] = static_cast<std::uint8_t>(i * 7);
  return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The manifest, then after the first NUL the served signature text.
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = input.find('\0');
  const std::string_view manifest = input.substr(0, cut);
  const std::string_view signature =
      cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);

  const auto parsed = qm::shields::parse_blocklist_manifest(manifest);
  if (!parsed) {
    if (parsed.error().empty()) std::abort();
  } else {
    if (!parsed->files_is_array && !parsed->files.empty()) std::abort();
    for (const auto& file : parsed->files) {
      if (file) {
        if (!qm::shields::blocklist_name_ok(file->name)) std::abort();
      } else if (file.error() != "bad file" && file.error() != "bad name") {
        std::abort();
      }
    }
    if (qm::shields::numeric_version(parsed->version) && parsed->version.empty()) std::abort();
  }

  const auto decoded = qm::shields::decode_blocklist_signature(signature);
  if (!decoded) {
    if (decoded.error().empty()) std::abort();
    return 0;
  }
  qm::util::MinisignPublicKey key = fixed_key();
  key.key_id = decoded->key_id;
  qm::shields::blocklist_signature_matches(key, *decoded, manifest);
  return 0;
}
