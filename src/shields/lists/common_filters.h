#pragma once

#include <span>
#include <string_view>

namespace qm::shields {

// The block filters that decide most blocks on page loads: a few hundred of the lists' hundred
// thousand, which compile in seconds where the whole set takes minutes. Filter texts as the
// lists write them; a set that lacks one simply goes without it. Made from the page-load corpus
// by bench/filters/common_filters_gen.
std::span<const std::string_view> common_filters();

}  // namespace qm::shields
