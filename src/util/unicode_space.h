#pragma once

#include <string_view>

namespace qm::util {

// True for the characters with the Unicode White_Space property.
bool is_unicode_space(char32_t c);

// The text without Unicode white space at either end.
std::string_view trim_unicode_space(std::string_view text);

}  // namespace qm::util
