#pragma once

#include <string>
#include <string_view>

namespace qm::local {

// "+" is a blank and "%" with two hexadecimal digits that byte; any other "%" stays. The result
// is read as UTF-8 with invalid sequences replaced by U+FFFD.
std::string form_decode(std::string_view bytes);

}  // namespace qm::local
