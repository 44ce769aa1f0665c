#pragma once

#include <string_view>

#include "util/result.h"

namespace qm::engine {

// Checks `signature_text` (base64 of a minisign signature file) over `manifest` with
// `pubkey` (base64 of a minisign public-key file, the updater's). Legacy and pre-hashed
// signatures both pass.
util::Status verify_pack_signature(std::string_view pubkey, std::string_view manifest,
                                   std::string_view signature_text);

}  // namespace qm::engine
