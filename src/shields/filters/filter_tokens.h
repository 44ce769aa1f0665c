#pragma once

// Tokens: maximal runs of [a-z0-9%] in a lower-cased URL. Each filter is indexed under one token
// that every URL it matches must contain as a whole run, so a check looks at only the filters
// filed under the URL's own tokens.

#include <cstdint>
#include <string_view>
#include <vector>

namespace qm::shields::filters {

inline bool is_token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '%' || (c >= 'A' && c <= 'Z');
}

std::uint64_t token_hash(std::string_view token);

// Hashes of the URL's tokens, each once.
void url_token_hashes(std::string_view url_lower, std::vector<std::uint64_t>& out);

// Runs of a plain pattern that are whole tokens in every URL it matches. `anchored_start`: the
// pattern starts at a token boundary ("|" or "||"); `anchored_end`: it ends the URL ("|").
std::vector<std::string_view> pattern_tokens(std::string_view pattern, bool anchored_start,
                                             bool anchored_end);

// The same for a regular expression: literal runs outside groups and classes, bounded on both
// sides by literal separators or anchors. None when the expression has alternatives.
std::vector<std::string_view> regex_tokens(std::string_view regex);

}  // namespace qm::shields::filters
