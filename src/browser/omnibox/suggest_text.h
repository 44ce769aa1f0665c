#pragma once

#include <string>
#include <string_view>

namespace qm::browser {

// Full Unicode lower case (one character may become several, as in "İ"); ill-formed UTF-8 is
// read as U+FFFD. ASCII text takes a fast path. Any thread.
std::string unicode_lower(std::string_view text);

// Whether `a` and `b` (UTF-8) are equal or one edit apart, counted in characters: one
// substitution, one swap of two neighbours, or one character inserted or deleted.
bool within_one_edit(std::string_view a, std::string_view b);

// The first `count` characters of `text` (all of it when it has fewer).
std::string_view first_chars(std::string_view text, std::size_t count);
std::size_t char_count(std::string_view text);

}  // namespace qm::browser
