#pragma once

// Query-parameter removal of `$removeparam` filters. Parameters that stay keep their bytes as
// they came; a query left empty loses its "?"; the fragment is never touched.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shields/filters/match_filter.h"

namespace qm::shields::filters {

// The URL without the parameters any of the filters removes; none when none goes.
std::optional<std::string> remove_query_params(std::string_view url,
                                               std::span<const FilterExtras* const> filters);

}  // namespace qm::shields::filters
