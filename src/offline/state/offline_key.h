#pragma once

#include <optional>

#include "services/sealed/offline_key.h"

namespace qm::platform {
class CredentialStore;
}

namespace qm::offline {

// The offline key from "docs-offline-key". A valid entry (white space around it allowed) is the
// key; no entry, or one that is no key, gives a new key, stored (a failure to store is ignored:
// it still serves this run). None when the store could not be read or no random bytes could be
// had: a key made then would lock out every sealed file of the key already kept, so the caller
// asks again later.
std::optional<services::OfflineKey> load_offline_key(platform::CredentialStore& store);

}  // namespace qm::offline
