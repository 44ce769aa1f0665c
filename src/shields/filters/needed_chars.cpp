#include "shields/filters/needed_chars.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>

#include "shields/filters/match_filter.h"

namespace qm::shields::filters {

std::uint8_t NeededChars::add(std::string_view pattern) {
  // A pattern's literal characters are all in the URL it matches, lowered as the URL is read
  // (a match-case one is then only checked in part). The rarest first; of equally rare ones,
  // the first met.
  std::array<char, 2> rarest{};
  std::size_t found = 0;
  for (char c : pattern) {
    if (c == '*' || c == '^') continue;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    if ((found > 0 && c == rarest[0]) || (found > 1 && c == rarest[1])) continue;
    if (found == 0 || url_frequency(c) < url_frequency(rarest[0])) {
      rarest[1] = rarest[0];
      rarest[0] = c;
      found = std::min<std::size_t>(found + 1, 2);
    } else if (found == 1 || url_frequency(c) < url_frequency(rarest[1])) {
      rarest[1] = c;
      found = 2;
    }
  }
  std::uint8_t bits = 0;
  for (std::size_t n = 0; n < found; ++n) {
    const auto k = static_cast<std::size_t>(
        std::find(chars_.begin(), chars_.begin() + count_, rarest[n]) - chars_.begin());
    if (k == count_) {
      if (count_ == kMost) continue;
      chars_[count_++] = rarest[n];
    }
    bits = static_cast<std::uint8_t>(bits | 1u << k);
  }
  return bits;
}

std::uint8_t NeededChars::held_by(std::string_view url) const {
  if (count_ == 0) return 0;
#if defined(__SSE2__)
  // Eight comparisons a step, each into its own register: the steps are few, and a loop over
  // the characters would keep them in memory.
  static_assert(kMost == 8);
  const __m128i w0 = _mm_set1_epi8(chars_[0]), w1 = _mm_set1_epi8(chars_[1]);
  const __m128i w2 = _mm_set1_epi8(chars_[2]), w3 = _mm_set1_epi8(chars_[3]);
  const __m128i w4 = _mm_set1_epi8(chars_[4]), w5 = _mm_set1_epi8(chars_[5]);
  const __m128i w6 = _mm_set1_epi8(chars_[6]), w7 = _mm_set1_epi8(chars_[7]);
  __m128i s0 = _mm_setzero_si128(), s1 = s0, s2 = s0, s3 = s0, s4 = s0, s5 = s0, s6 = s0, s7 = s0;
  const auto look = [&](const char* at) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    s0 = _mm_or_si128(s0, _mm_cmpeq_epi8(v, w0));
    s1 = _mm_or_si128(s1, _mm_cmpeq_epi8(v, w1));
    s2 = _mm_or_si128(s2, _mm_cmpeq_epi8(v, w2));
    s3 = _mm_or_si128(s3, _mm_cmpeq_epi8(v, w3));
    s4 = _mm_or_si128(s4, _mm_cmpeq_epi8(v, w4));
    s5 = _mm_or_si128(s5, _mm_cmpeq_epi8(v, w5));
    s6 = _mm_or_si128(s6, _mm_cmpeq_epi8(v, w6));
    s7 = _mm_or_si128(s7, _mm_cmpeq_epi8(v, w7));
  };
  std::size_t i = 0;
  for (; i + 16 <= url.size(); i += 16) look(url.data() + i);
  if (i < url.size()) {
    // The last bytes with those before them, read again: a character held twice is held.
    if (url.size() >= 16) {
      look(url.data() + url.size() - 16);
    } else {
      // Zeros past the text: one taken for a kept character only has a filter read.
      alignas(16) char bytes[16] = {};
      std::memcpy(bytes, url.data() + i, url.size() - i);
      look(bytes);
    }
  }
  // Each register's bytes folded to one bit, the eight bits packed into a byte.
  const auto any = [](__m128i s) { return static_cast<unsigned>(_mm_movemask_epi8(s) != 0); };
  const unsigned held = any(s0) | any(s1) << 1 | any(s2) << 2 | any(s3) << 3 | any(s4) << 4 |
                        any(s5) << 5 | any(s6) << 6 | any(s7) << 7;
  return static_cast<std::uint8_t>(held & ((1u << count_) - 1));
#else
  std::uint8_t held = 0;
  for (std::size_t k = 0; k < count_; ++k) {
    if (url.find(chars_[k]) != std::string_view::npos) held |= static_cast<std::uint8_t>(1u << k);
  }
  return held;
#endif
}

}  // namespace qm::shields::filters
