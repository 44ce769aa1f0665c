#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "util/crypto.h"

namespace qm::services {

// The offline key: 32 random bytes, the key of every sealed file and session marker. The
// credential store keeps it as padded standard base64 (44 characters).
using OfflineKey = util::AesKey;

// None when the random source fails; a caller must then not seal anything.
std::optional<OfflineKey> new_offline_key();

std::string offline_key_text(const OfflineKey& key);

// None unless the text is strict padded base64 of exactly 32 bytes.
std::optional<OfflineKey> offline_key_from_text(std::string_view text);

}  // namespace qm::services
