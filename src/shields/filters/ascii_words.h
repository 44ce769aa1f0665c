#pragma once

// ASCII case eight bytes at a time, for the long texts (URLs) that the engine reads. Internal to
// the engine.

#include <cstdint>

namespace qm::shields::filters {

inline constexpr std::uint64_t kByteOnes = 0x0101010101010101ull;
inline constexpr std::uint64_t kByteHighs = 0x8080808080808080ull;

// The high bit of each byte from 'A' to 'Z'. The sums run on the low seven bits of each byte, so
// that none carries into the next; bytes from 0x80 on are no letters.
constexpr std::uint64_t upper_case_bits(std::uint64_t word) {
  const std::uint64_t low = word & ~kByteHighs;
  const std::uint64_t from_a = low + kByteOnes * (0x80 - 'A');
  const std::uint64_t past_z = low + kByteOnes * (0x80 - 'Z' - 1);
  return from_a & ~past_z & ~word & kByteHighs;
}

// The word with its letters 'A' to 'Z' lowered: their high bits moved down to the case bit.
constexpr std::uint64_t lowered_word(std::uint64_t word) {
  return word | (upper_case_bits(word) >> 2);
}

}  // namespace qm::shields::filters
