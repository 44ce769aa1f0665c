#pragma once

#include <cstddef>
#include <string_view>

namespace qm::browser {

// Whether a property list, read from its bytes alone, nests at most `max_depth` arrays and
// dictionaries deep and makes at most `max_nodes` values when built (a binary list's shared
// value counts once per use, so a list of lists of the same list cannot multiply). Binary lists
// ("bplist00") are walked through their object table, which must be sound and free of cycles;
// any other bytes are read as XML, counting the <array> and <dict> elements. Checked before the
// property-list library sees the bytes, whose reader recurses.
bool plist_within_limits(std::string_view bytes, std::size_t max_depth, std::size_t max_nodes);

}  // namespace qm::browser
