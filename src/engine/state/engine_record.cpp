/*
 * Calls the listener under the lock that guards `events`, so it cannot be cleared meanwhile.
 */
#include "engine/state/engine_record.h"

namespace qm::engine {

void post_status(Engine& engine) {
  std::lock_guard lock(engine.mu);
  if (engine.events) engine.events->post_status();
}

}  // namespace qm::engine
