#pragma once

#include <string>

#include "offline/state/offline.h"

namespace qm::offline {

// The session object the document pages get: "online", "signed_in", "offline_grace_until",
// "offline_grace_hours", "pending", "syncing", "sync_text", compact and in that order. The two
// first are null while unknown and the grace end is null unless it still lies ahead; before the
// state exists only those two, both null.
std::string offline_session_json(const OfflineSlot& slot);

}  // namespace qm::offline
