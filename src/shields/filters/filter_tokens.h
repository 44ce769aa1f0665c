#pragma once

// Tokens: maximal runs of [a-z0-9%] in a lower-cased URL. Each filter is indexed under one token
// that every URL it matches must contain as a whole run, so a check looks at only the filters
// filed under the URL's own tokens.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace qm::shields::filters {

inline constexpr std::array<bool, 256> kTokenChars = [] {
  std::array<bool, 256> t{};
  for (int c = 'a'; c <= 'z'; ++c) t[c] = t[c - 'a' + 'A'] = true;
  for (int c = '0'; c <= '9'; ++c) t[c] = true;
  t['%'] = true;
  return t;
}();

inline bool is_token_char(char c) {
  return kTokenChars[static_cast<unsigned char>(c)];
}

// FNV-1a over the lower-cased token.
inline constexpr std::uint64_t kTokenHashBasis = 1469598103934665603ull;
inline constexpr std::uint64_t kTokenHashPrime = 1099511628211ull;
inline std::uint64_t token_hash_step(std::uint64_t h, char c) {
  if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return (h ^ static_cast<unsigned char>(c)) * kTokenHashPrime;
}
std::uint64_t token_hash(std::string_view token);

// One token of a URL. Each distinct token comes once, at its first place; `next` leads to the
// token's further places in `UrlTokens::more`.
struct UrlToken {
  std::uint64_t hash = 0;
  std::uint32_t pos = 0;
  std::uint32_t end = 0;  // just past the token
  std::int32_t next = -1;
};
struct UrlTokens {
  std::vector<UrlToken> distinct;
  std::vector<UrlToken> more;
};

// The URL's tokens and where they are; the text must be lower case already.
void url_tokens(std::string_view url_lower, UrlTokens& out);

// A run of a pattern with its token hash.
struct TokenRun {
  std::string_view text;
  std::uint64_t hash = 0;
};

// Whether a text may hold upper-case letters, which its token hashes then lower.
enum class Case : std::uint8_t { lower, mixed };

// Runs of a plain pattern that are whole tokens in every URL it matches, appended to `out`.
// `anchored_start`: the pattern starts at a token boundary ("|" or "||"); `anchored_end`: it
// ends the URL ("|").
void pattern_tokens(std::string_view pattern, bool anchored_start, bool anchored_end,
                    std::vector<TokenRun>& out, Case letters = Case::mixed);

// The same for a regular expression: literal runs outside groups and classes, bounded on both
// sides by literal separators or anchors. None when the expression has alternatives.
void regex_tokens(std::string_view regex, std::vector<std::string_view>& out);

}  // namespace qm::shields::filters
