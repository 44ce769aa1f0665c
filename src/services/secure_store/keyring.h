#pragma once

#include <optional>
#include <string>

#include "util/result.h"

namespace qm::platform {
class CredentialStore;
}

namespace qm::services {

// The secure store's operations, for the page commands and for the application's own entries.
// Each checks the store's key and value rules first, then calls the credential store. They
// block: call them on the blocking pool or a worker thread, never on the UI thread.

// The value, or none when the store has no such entry. A store that cannot answer (absent,
// locked) is an error, never "no entry".
util::Result<std::optional<std::string>> keyring_get(platform::CredentialStore& store,
                                                     const std::string& key);
// Replaces an existing entry. The value is checked before the key.
util::Result<void> keyring_set(platform::CredentialStore& store, const std::string& key,
                               const std::string& value);
// A missing entry counts as success.
util::Result<void> keyring_delete(platform::CredentialStore& store, const std::string& key);

}  // namespace qm::services
