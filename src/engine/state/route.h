#pragma once

#include "engine/api/doc_routes.h"
#include "engine/state/engine_types.h"

namespace qm::engine {

// The route of a new document window from disk, by the mode and the pack's state.
DocRoute route_for(EngineMode mode, const PackStatus& install);

}  // namespace qm::engine
