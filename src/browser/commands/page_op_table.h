#pragma once

#include <string_view>

namespace qm::browser {

// Whether an internal page may call the `browser_page` operation `op` (compared byte for byte).
// An unknown op, a known op from another page and a page that is none of the six alike answer
// false.
bool page_op_allowed(std::string_view op, std::string_view page);

}  // namespace qm::browser
