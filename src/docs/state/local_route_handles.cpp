#include "docs/state/local_route_handles.h"

#include "util/crypto.h"

namespace qm::docs {

bool LocalRouteHandles::local_route_handle(std::string_view handle) {
  bool found = false;
  // Every record is compared, so the time does not tell where a match stands.
  for (const auto& [label, doc] : *docs_.open_docs.lock()) {
    const bool same = util::constant_time_equal(util::as_bytes(doc.handle), util::as_bytes(handle));
    found = found | (same & doc.local_engine);
  }
  return found;
}

}  // namespace qm::docs
