#pragma once

#include <filesystem>
#include <memory>

#include "offline/state/offline.h"

namespace qm::platform {
class CredentialStore;
}

namespace qm::offline {

// The state as the worker builds it: the key, "outbox.bin" and the grace period of a session
// marker that verifies and has not ended. When the store cannot be read the state starts without
// a key (nothing sealed, no grace) and `adopt_stored_key` is tried again before each pass.
std::shared_ptr<Offline> build_offline(const std::filesystem::path& dir,
                                       platform::CredentialStore& store, OfflineClock& clock);

// For a state without a key: reads it, then its outbox and marker. False while the store still
// does not answer.
bool adopt_stored_key(Offline& offline, platform::CredentialStore& store);

}  // namespace qm::offline
