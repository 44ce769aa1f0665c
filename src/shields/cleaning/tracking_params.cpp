/*
 * Decides by name alone whether a query parameter survives cleaning.
 */
#include "shields/cleaning/tracking_params.h"

#include <algorithm>
#include <string>

#include "util/text.h"

namespace qm::shields {

bool keep_query_param(std::string_view name) {
  const std::string lower = util::ascii_lower(name);
  // The underscore counts: "UTM_Source" is dropped, "utmost" stays.
  if (lower.starts_with("utm_")) return false;
  return std::find(kTrackingParams.begin(), kTrackingParams.end(), lower) == kTrackingParams.end();
}

}  // namespace qm::shields
