#include "shields/filters/filter_tokens.h"

#include "shields/filters/token_index.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>

namespace qm::shields::filters {

namespace {

// One bit for each token character of `text[at, at + 16)` (fewer at the end): a URL is mostly
// runs of a few characters, and a scan byte by byte mispredicts the end of nearly every one.
std::uint32_t token_bits16(const char* text, std::size_t at, std::size_t size) {
  const std::size_t count = std::min<std::size_t>(16, size - at);
#if defined(__SSE2__)
  alignas(16) char bytes[16];
  const char* from = text + at;
  // The last bytes of a text of 16 or more are read with those before them, and shifted down.
  std::size_t shift = 0;
  if (count < 16 && size >= 16) {
    shift = 16 - count;
    from -= shift;
  } else if (count < 16) {
    std::memset(bytes, 0, sizeof bytes);
    std::memcpy(bytes, from, count);  // NUL is no token character
    from = bytes;
  }
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
  // Each range moved to the bottom of the signed bytes, where one comparison bounds it.
  const __m128i letters = _mm_add_epi8(_mm_or_si128(v, _mm_set1_epi8(0x20)),
                                       _mm_set1_epi8(static_cast<char>(0x80 - 'a')));
  const __m128i digits = _mm_add_epi8(v, _mm_set1_epi8(static_cast<char>(0x80 - '0')));
  const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmplt_epi8(letters, _mm_set1_epi8(-128 + 26)),
                                                 _mm_cmplt_epi8(digits, _mm_set1_epi8(-128 + 10))),
                                    _mm_cmpeq_epi8(v, _mm_set1_epi8('%')));
  return static_cast<std::uint32_t>(_mm_movemask_epi8(hits)) >> shift;
#else
  std::uint32_t bits = 0;
  for (std::size_t k = 0; k < count; ++k) {
    bits |= static_cast<std::uint32_t>(is_token_char(text[at + k])) << k;
  }
  return bits;
#endif
}

}  // namespace

void url_tokens(std::string_view url, UrlTokens& out, const TokenIndex* keys) {
  // Room for the most tokens a text of this size holds: each but the first after a separator.
  const std::size_t most = url.size() / 2 + 1;
  if (out.room_ < most) {
    out.distinct_ = std::make_unique<UrlToken[]>(most);
    out.more_ = std::make_unique<UrlToken[]>(most);
    out.found_ = std::make_unique<UrlToken[]>(most);
    out.room_ = most;
  }
  UrlToken* const distinct = out.distinct_.get();
  UrlToken* const more = out.more_.get();
  std::size_t distinct_size = 0;
  std::size_t more_size = 0;
  // Which distinct token each hash is: an open-addressing table of the thread, big enough for
  // any URL's runs at half load; a slot counts only when it was written for this URL.
  struct Slot {
    std::uint32_t url = 0;
    std::int32_t token = 0;
  };
  thread_local std::vector<Slot> slots;
  thread_local std::uint32_t url_number = 0;
  std::size_t size = 256;
  while (size < url.size() + 2) size *= 2;
  if (slots.size() < size) slots.assign(size, Slot{});
  if (++url_number == 0) {
    slots.assign(slots.size(), Slot{});
    url_number = 1;
  }
  const std::size_t mask = size - 1;
  const char* const text = url.data();
  const std::size_t n = url.size();
  // Token characters as bits, with a clear word past the end.
  thread_local std::vector<std::uint64_t> bits;
  const std::size_t words = n / 64 + 1;
  if (bits.size() < words) bits.resize(words);
  for (std::size_t w = 0; w < words; ++w) {
    std::uint64_t word = 0;
    for (std::size_t k = 0; k < 64 && w * 64 + k < n; k += 16) {
      word |= std::uint64_t{token_bits16(text, w * 64 + k, n)} << k;
    }
    bits[w] = word;
  }
  // The runs first, those the index may hold kept without a branch (which of them it holds is
  // a toss-up from token to token), then each kept one filed.
  UrlToken* const found = out.found_.get();
  std::size_t found_size = 0;
  // A run starts and ends where a bit differs from the one before it: those places, in order,
  // alternate between starts and ends, and the clear bits past the text end the last run.
  std::size_t start = 0;
  bool in_run = false;
  std::uint64_t carry = 0;  // the last bit of the word before
  for (std::size_t w = 0; w < words; ++w) {
    const std::uint64_t word = bits[w];
    std::uint64_t edges = word ^ ((word << 1) | carry);
    carry = word >> 63;
    for (; edges != 0; edges &= edges - 1) {
      const std::size_t at = w * 64 + static_cast<std::size_t>(std::countr_zero(edges));
      in_run = !in_run;
      if (in_run) {
        start = at;
        continue;
      }
      const std::uint64_t hash = lower_token_hash(url, start, at);
      found[found_size] = {hash, static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(at)};
      found_size += !keys || keys->may_hold(hash);
    }
  }
  for (std::size_t k = 0; k < found_size; ++k) {
    UrlToken& token = found[k];
    if (token.end + 4 <= n) {
      std::memcpy(&token.follow, text + token.end, 4);
    } else {
      // A few bytes at the URL's end, without a call to copy them.
      unsigned char bytes[4] = {};
      for (std::size_t b = token.end; b < n; ++b)
        bytes[b - token.end] = static_cast<unsigned char>(text[b]);
      std::memcpy(&token.follow, bytes, 4);
    }

    std::size_t s = (token.hash ^ (token.hash >> 31)) & mask;
    while (slots[s].url == url_number &&
           distinct[static_cast<std::size_t>(slots[s].token)].hash != token.hash) {
      s = (s + 1) & mask;
    }
    if (slots[s].url != url_number) {
      slots[s] = {url_number, static_cast<std::int32_t>(distinct_size)};
      distinct[distinct_size++] = token;
      continue;
    }
    // A later place: linked in front of the first token's chain of places.
    UrlToken& first = distinct[static_cast<std::size_t>(slots[s].token)];
    more[more_size] = {token.hash, token.pos, token.end, first.next, token.follow};
    first.next = static_cast<std::int32_t>(more_size++);
  }
  out.distinct_size_ = distinct_size;
  out.more_size_ = more_size;
}

void pattern_tokens(std::string_view pattern, bool anchored_start, bool anchored_end,
                    std::vector<TokenRun>& out) {
  const char* const p = pattern.data();
  const std::size_t size = pattern.size();
  std::size_t i = 0;
  while (i < size) {
    if (!is_token_char(p[i])) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (++i < size && is_token_char(p[i])) {
    }
    const bool start_ok = start == 0 ? anchored_start : p[start - 1] != '*';
    const bool end_ok = i == size ? anchored_end : p[i] != '*';
    if (start_ok && end_ok) {
      const std::string_view run = pattern.substr(start, i - start);
      out.push_back({run, token_hash(run)});
    }
  }
}

void regex_tokens(std::string_view re, std::vector<std::string_view>& out) {
  const std::size_t kept = out.size();
  if (re.find('|') != std::string_view::npos) return;
  // A run is kept when the character before it and the one after it are a literal separator
  // or an anchor, and no quantifier follows it. The expression's own start is no boundary: an
  // unanchored match may begin inside a token.
  int depth = 0;
  bool boundary = false;  // the position before the current character is a definite boundary
  std::size_t run_start = std::string_view::npos;
  bool run_ok = false;
  // A run ended by a separator waits for the next character: a quantifier there makes the
  // separator optional.
  std::string_view pending;
  auto end_run = [&](std::size_t end, bool definite) {
    if (run_start != std::string_view::npos && run_ok && definite) {
      pending = re.substr(run_start, end - run_start);
    }
    run_start = std::string_view::npos;
  };
  for (std::size_t i = 0; i < re.size(); ++i) {
    char c = re[i];
    if (!pending.empty()) {
      if (c != '?' && c != '*' && c != '{') out.push_back(pending);
      pending = {};
    }
    if (is_token_char(c)) {
      if (run_start == std::string_view::npos) {
        run_start = i;
        run_ok = boundary && depth == 0;
      }
      continue;
    }
    if (c == '\\' && i + 1 < re.size()) {
      char next = re[i + 1];
      bool literal = !is_token_char(next);  // "\." "\/": a literal separator; "\d" is a class
      end_run(i, literal);
      boundary = literal;
      ++i;
      continue;
    }
    switch (c) {
      case '?':
      case '*':
      case '+':
      case '{':
        run_start = std::string_view::npos;  // the run's last character repeats or may be absent
        boundary = false;
        if (c == '{') {
          std::size_t close = re.find('}', i);
          if (close == std::string_view::npos) {
            out.resize(kept);
            return;
          }
          i = close;
        }
        break;
      case '[': {
        end_run(i, false);
        std::size_t j = i + 1;
        if (j < re.size() && re[j] == '^') ++j;
        if (j < re.size() && re[j] == ']') ++j;
        while (j < re.size() && re[j] != ']') j += re[j] == '\\' ? 2 : 1;
        i = j;
        boundary = false;
        break;
      }
      case '(':
        end_run(i, false);
        ++depth;
        boundary = false;
        break;
      case ')':
        end_run(i, false);
        --depth;
        boundary = false;
        break;
      case '.':
        end_run(i, false);
        boundary = false;
        break;
      case '^':
      case '$':
        end_run(i, true);
        boundary = true;
        break;
      default:
        // Any other character stands for itself and is no token character.
        end_run(i, true);
        boundary = true;
        break;
    }
  }
  if (!pending.empty()) out.push_back(pending);
}

}  // namespace qm::shields::filters
