/*
 * Chooses a route from the mode and the install state; server mode or an unsupported pack
 * outweighs the rest.
 */
#include "engine/state/route.h"

namespace qm::engine {

DocRoute route_for(EngineMode mode, const PackStatus& install) {
  using S = PackStatus::State;
  if (mode == EngineMode::server || install.state == S::unsupported) return DocRoute::server;
  switch (install.state) {
    case S::downloading:
    case S::verifying:
      return DocRoute::wait_install;
    case S::installed:
      return DocRoute::local;
    default:
      // Reached for missing and error, where only ask mode leads to an offer.
      return mode == EngineMode::ask ? DocRoute::wait_offer : DocRoute::wait_install;
  }
}

}  // namespace qm::engine
