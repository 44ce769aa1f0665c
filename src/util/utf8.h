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

// The longest start of `text` of at most `max_bytes` bytes and `max_chars` scalar values that
// ends on a character boundary: a cut never splits a character. Ill-formed sequences count as
// one character each, as utf8_next reads them.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes,
                             std::size_t max_chars = std::string_view::npos);

}  // namespace qm::util
