#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qm::util {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// Decodes the scalar value that starts at `pos` and moves `pos` past it. An ill-formed
// sequence gives U+FFFD and consumes its maximal subpart (at least one byte), as browsers do.
char32_t utf8_next(std::string_view text, std::size_t& pos);

// Appends the UTF-8 form of a scalar value.
void utf8_append(std::string& out, char32_t c);

// The text with every ill-formed sequence replaced by U+FFFD.
std::string utf8_valid(std::string_view text);

}  // namespace qm::util
