#pragma once

// Tokens: maximal runs of [a-z0-9%] in a lower-cased URL. Each filter is indexed under one token
// that every URL it matches must contain as a whole run, so a check looks at only the filters
// filed under the URL's own tokens.

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "shields/filters/ascii_words.h"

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

// A text's hash with ASCII upper case read as lower case, taken eight bytes a step: a
// byte-by-byte hash makes each byte wait for the multiplication before it, and URLs are long.
namespace token_hash_detail {
inline std::uint64_t begin(std::size_t size) {
  return 0xcbf29ce484222325ull ^ size;
}
// The two halves of the full product, folded: the low half alone sees only the first bytes of
// the word, and tables take their slots from the low bits (tokens such as "ads1", "ads2"...
// would all fall on one slot).
inline std::uint64_t folded_product(std::uint64_t a, std::uint64_t b) {
  const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}
inline std::uint64_t step(std::uint64_t h, std::uint64_t word) {
  return folded_product(h ^ word, 0x9e3779b97f4a7c15ull);
}
// One more round, so that tokens of one word that differ only in some bytes spread too. A
// multiplication, not a shift: a table that folds the hash by the same shift would undo it.
inline std::uint64_t finish(std::uint64_t h) {
  return folded_product(h, 0xff51afd7ed558ccdull);
}
}  // namespace token_hash_detail

inline std::uint64_t token_hash(std::string_view token) {
  namespace th = token_hash_detail;
  std::uint64_t h = th::begin(token.size());
  const char* p = token.data();
  std::size_t n = token.size();
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    h = th::step(h, lowered_word(word));
  }
  if (n > 0) {
    std::uint64_t word = 0;
    std::memcpy(&word, p, n);
    h = th::step(h, lowered_word(word));
  }
  return th::finish(h);
}

// The same for `text[begin, end)` of a lower-case text, reading whole words of the text
// around it where it has them.
inline std::uint64_t lower_token_hash(std::string_view text, std::size_t begin, std::size_t end) {
  namespace th = token_hash_detail;
  std::uint64_t h = th::begin(end - begin);
  if (begin == end) return th::finish(h);
  // Whole words but the last, which may be short: most tokens are one word, and their hash
  // takes no branch on their length.
  std::size_t k = begin;
  for (; end - k > 8; k += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + k, 8);
    h = th::step(h, word);
  }
  std::uint64_t word = 0;
  if (std::endian::native == std::endian::little && k + 8 <= text.size()) {
    std::memcpy(&word, text.data() + k, 8);
    word &= ~std::uint64_t{0} >> (64 - 8 * (end - k));
  } else {
    std::memcpy(&word, text.data() + k, end - k);
  }
  return th::finish(th::step(h, word));
}

// One token of a URL. Each distinct token comes once, at its first place; `next` leads to the
// token's further places in `UrlTokens::more`.
struct UrlToken {
  std::uint64_t hash = 0;
  std::uint32_t pos = 0;
  std::uint32_t end = 0;  // just past the token
  std::int32_t next = -1;
  // The four bytes from `end` on as they lie in memory; 0 past the URL's end.
  std::uint32_t follow = 0;
};
class UrlTokens;
class TokenIndex;
// The URL's tokens and where they are; the text must be lower case already. With `keys`, only
// the tokens that may be keys of that index: most of a URL's tokens are none, and a check
// needs no more.
void url_tokens(std::string_view url_lower, UrlTokens& out, const TokenIndex* keys = nullptr);

// Kept from URL to URL, so that its room is asked for only when a longer URL comes: written in
// place, token by token, rather than grown.
class UrlTokens {
 public:
  std::span<const UrlToken> distinct() const { return {distinct_.get(), distinct_size_}; }
  std::span<const UrlToken> more() const { return {more_.get(), more_size_}; }

 private:
  friend void url_tokens(std::string_view url_lower, UrlTokens& out, const TokenIndex* keys);
  std::unique_ptr<UrlToken[]> distinct_;
  std::unique_ptr<UrlToken[]> more_;
  std::unique_ptr<UrlToken[]> found_;  // every run, before the distinct ones are picked
  std::size_t room_ = 0;
  std::size_t distinct_size_ = 0;
  std::size_t more_size_ = 0;
};

// A run of a pattern with its token hash.
struct TokenRun {
  std::string_view text;
  std::uint64_t hash = 0;
};

// Runs of a plain pattern that are whole tokens in every URL it matches, appended to `out`.
// `anchored_start`: the pattern starts at a token boundary ("|" or "||"); `anchored_end`: it
// ends the URL ("|").
void pattern_tokens(std::string_view pattern, bool anchored_start, bool anchored_end,
                    std::vector<TokenRun>& out);

// The same for a regular expression: literal runs outside groups and classes, bounded on both
// sides by literal separators or anchors. None when the expression has alternatives.
void regex_tokens(std::string_view regex, std::vector<std::string_view>& out);

}  // namespace qm::shields::filters
