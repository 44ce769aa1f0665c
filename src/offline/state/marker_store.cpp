/*
 * Applies session marker changes to the credential store one at a time, so that a change decided
 * earlier cannot undo one decided later.
 */
#include "offline/state/marker_store.h"

#include "services/secure_store/keyring.h"
#include "services/secure_store/secure_store_rules.h"

namespace qm::offline {

void MarkerStore::apply(const MarkerWrite& write) {
  std::lock_guard lock(mutex_);
  // If order 5 arrives before order 4, order 4 is dropped here.
  if (write.order < applied_) return;
  applied_ = write.order;
  const std::string entry(services::kOfflineSessionEntry);
  if (write.marker) {
    (void)services::keyring_set(store_, entry, *write.marker);
  } else {
    (void)services::keyring_delete(store_, entry);
  }
}

}  // namespace qm::offline
